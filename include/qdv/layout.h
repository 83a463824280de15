#pragma once

// The on-disk layout of an archive: a 520-byte header, the members' bytes, and
// a table of 280-byte entry records that ends exactly at the end of the file.
// The table is found from the file's end and the header's entry count alone;
// there is no magic number, version or checksum. Integers are little-endian.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qdv {

inline constexpr std::size_t archive_header_size = 520;
inline constexpr std::size_t entry_count_offset = 512;

inline constexpr std::size_t entry_record_size = 280;
inline constexpr std::size_t name_field_size = 256;
inline constexpr std::size_t data_offset_offset = 256;
inline constexpr std::size_t data_length_offset = 260;

// Kept as raw bytes so that nothing depends on the host's byte order or padding.
struct ArchiveHeader {
  unsigned char bytes[archive_header_size];
};
struct EntryRecord {
  unsigned char bytes[entry_record_size];
};
static_assert(sizeof(ArchiveHeader) == 520);
static_assert(sizeof(EntryRecord) == 280);

inline std::uint32_t read_le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint32_t entry_count(const ArchiveHeader& header) {
  return read_le32(header.bytes + entry_count_offset);
}

inline const unsigned char* entry_name(const EntryRecord& record) { return record.bytes; }

// The name ends at its first zero byte; a field with none is all 256 bytes.
inline std::size_t entry_name_length(const EntryRecord& record) {
  const void* end = std::memchr(record.bytes, 0, name_field_size);
  return end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - record.bytes)
             : name_field_size;
}

// The stored name: the name field up to its first zero, or the whole field
// where it has none.
inline std::string_view stored_name(const EntryRecord& record) {
  return {reinterpret_cast<const char*>(record.bytes), entry_name_length(record)};
}

inline std::uint32_t entry_data_offset(const EntryRecord& record) {
  return read_le32(record.bytes + data_offset_offset);
}

inline std::uint32_t entry_data_length(const EntryRecord& record) {
  return read_le32(record.bytes + data_length_offset);
}

inline void write_le32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The largest offset or length the format's 32-bit fields hold.
inline constexpr std::uint64_t largest_field_value = 0xFFFFFFFFu;
// A stored name the reader finds whole: the field must keep a zero byte.
inline constexpr std::size_t longest_stored_name = name_field_size - 1;

// A header of `count` entries; every byte the format does not interpret is zero.
inline ArchiveHeader make_archive_header(std::uint32_t count) {
  ArchiveHeader header{};
  write_le32(header.bytes + entry_count_offset, count);
  return header;
}

// The record of a member; `length` bytes of `name` must be at most
// longest_stored_name. Every other byte is zero.
inline EntryRecord make_entry_record(const void* name, std::size_t length, std::uint32_t offset,
                                     std::uint32_t data_length) {
  EntryRecord record{};
  std::memcpy(record.bytes, name, length < longest_stored_name ? length : longest_stored_name);
  write_le32(record.bytes + data_offset_offset, offset);
  write_le32(record.bytes + data_length_offset, data_length);
  return record;
}

} // namespace qdv
