#pragma once

// Names eight bytes at a time: a word of a name's bytes, the first lowest,
// and the bytes of a word that are one thing or another, each marked by
// 0x80 in its place, the others 0. Only bytes below 128 are ever marked
// as letters, digits or in a range.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qdv/ascii_case.h"

namespace check::words {

inline constexpr std::uint64_t ones = 0x0101010101010101ull;
inline constexpr std::uint64_t highs = 0x8080808080808080ull;

// The `count` bytes at `bytes` (at most 8), the rest 0.
inline std::uint64_t load(const unsigned char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  if (count == 8 && std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, 8);
    return word;
  }
  for (std::size_t i = 0; i < count; ++i)
    word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

// The same from bytes that may be read to the eighth whatever `count` is,
// as a name in its record's 256-byte field may be.
inline std::uint64_t load_within(const unsigned char* bytes, std::size_t count) {
  if (std::endian::native != std::endian::little) return load(bytes, count);
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

// Whether the name of `entry` lies in its record's name field, where the
// name's last word may be read whole (the field and the rest of the record
// run 24 bytes past its end).
inline bool in_record(const unsigned char* name, const void* record) {
  return record != nullptr && name == static_cast<const unsigned char*>(record);
}

// The marks of the first `count` bytes.
inline std::uint64_t first(std::size_t count) {
  return count >= 8 ? highs : highs & ((std::uint64_t{1} << (8 * count)) - 1);
}

// The bytes of a word before its `count`th, whole.
inline std::uint64_t below(std::size_t count) {
  return count == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * count);
}

// The place in its word of the first byte marked in `marks`.
inline std::size_t first_marked(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

inline std::uint64_t equal(std::uint64_t word, unsigned char byte) {
  std::uint64_t v = word ^ (ones * byte);
  return ~(((v & ~highs) + ~highs) | v | ~highs);
}

// From `low` to `high`, both below 128.
inline std::uint64_t in_range(std::uint64_t word, unsigned char low, unsigned char high) {
  std::uint64_t seven = word & ~highs;
  std::uint64_t from_low = seven + ones * (0x80 - low);
  std::uint64_t past_high = seven + ones * (0x80 - high - 1);
  return from_low & ~past_high & ~word & highs;
}

// `word` with A-Z folded to a-z.
inline std::uint64_t folded(std::uint64_t word) { return qdv::fold_ascii_case_word(word); }

// The bytes marked in `marks` made `byte`.
inline std::uint64_t replaced(std::uint64_t word, std::uint64_t marks, unsigned char byte) {
  std::uint64_t whole = (marks >> 7) * 0xff;
  return (word & ~whole) | (ones * byte & whole);
}

} // namespace check::words
