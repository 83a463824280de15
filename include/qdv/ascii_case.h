#pragma once

#include <string>
#include <string_view>

namespace qdv {

// Maps A-Z to a-z and leaves every other byte as it is; no locale takes part.
// Inline: the comparisons of names call it for every byte of a million.
inline unsigned char fold_ascii_case(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 32) : byte;
}

// The bytes of `text`, each folded as above.
std::string fold_ascii_case(std::string_view text);
// The same into `folded`, whose memory is used again from name to name.
void fold_ascii_case(std::string_view text, std::string& folded);

// Whether `a` and `b` are the same bytes with A-Z folded.
bool same_folded(std::string_view a, std::string_view b);

} // namespace qdv
