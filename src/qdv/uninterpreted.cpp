/*
 * Cuts the uninterpreted bytes out of headers and records, tests them for zeros and prints them as
 * hexadecimal.
 */
#include "uninterpreted.h"

#include <algorithm>

namespace {

constexpr std::size_t record_extra_offset = qdv::data_length_offset + 4;

// `to` is exclusive, and the view lasts only as long as the bytes.
std::string_view bytes_of(const unsigned char* bytes, std::size_t from, std::size_t to) {
  return {reinterpret_cast<const char*>(bytes) + from, to - from};
}

} // namespace

std::string header_uninterpreted(const qdv::ArchiveHeader& header) {
  // The two runs are not adjacent, so they are copied into one string: 512 bytes, then 4.
  std::string bytes(bytes_of(header.bytes, 0, qdv::entry_count_offset));
  bytes += bytes_of(header.bytes, qdv::entry_count_offset + 4, qdv::archive_header_size);
  return bytes;
}

std::string_view record_uninterpreted(const qdv::EntryRecord& record) {
  return bytes_of(record.bytes, record_extra_offset, qdv::entry_record_size);
}

// True for an empty view too.
bool all_zero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

std::string as_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // A plain char may be signed; without the cast, a byte from 0x80 up could give a negative
    // index.
    auto byte = static_cast<unsigned char>(c);
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}
