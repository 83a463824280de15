#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qdv {

// Maps A-Z to a-z and leaves every other byte as it is; no locale takes part.
// Inline: the comparisons of names call it for every byte of a million.
inline unsigned char fold_ascii_case(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 32) : byte;
}

// Eight bytes at once, each folded as above. No sum carries out of its
// byte: the high bits are cleared first, and bit 7 of each byte then says
// whether it is at least 'A' and whether it is past 'Z'.
inline std::uint64_t fold_ascii_case_word(std::uint64_t word) {
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  std::uint64_t seven = word & ~high_bits;
  std::uint64_t from_a = seven + 0x3F3F3F3F3F3F3F3Full; // 0x80 - 'A' in each byte
  std::uint64_t past_z = seven + 0x2525252525252525ull; // 0x80 - 'Z' - 1
  return word | (from_a & ~past_z & ~word & high_bits) >> 2;
}

// The bytes of `text`, each folded as above.
std::string fold_ascii_case(std::string_view text);
// The same into `folded`, whose memory is used again from name to name.
void fold_ascii_case(std::string_view text, std::string& folded);

// Whether `a` and `b` are the same bytes with A-Z folded.
bool same_folded(std::string_view a, std::string_view b);

} // namespace qdv
