/*
 * Builds archives in memory and moves whole files to and from disk. One pass over the members
 * grows the data and the table side by side, so each record's offset comes from the data gathered
 * before it.
 */
#include "support/archive_builder.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fixture {

// Lowest byte first: 520 (0x208) becomes 08 02 00 00. The four bytes must exist already, as
// nothing here grows the string.
void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

static void fill_junk(std::string& bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    bytes[i] = static_cast<char>(0xa5 ^ (i * 7));
}

std::string build_archive(const Archive& archive) {
  std::string header(520, '\0');
  if (archive.junk) {
    fill_junk(header, 0, 512);
    // Bytes 512 to 515 are passed over, being the entry count's.
    fill_junk(header, 516, 520);
  }
  put_le32(header, 512,
           archive.entry_count.value_or(static_cast<std::uint32_t>(archive.members.size())));

  std::string data;
  std::string table;
  for (const Member& member : archive.members) {
    std::string record(280, '\0');
    // Replaces as many bytes as it inserts, so the record stays 280 long and a short name keeps
    // its zeros behind it.
    record.replace(0, member.name.size() < 256 ? member.name.size() : 256, member.name, 0, 256);
    auto offset = static_cast<std::uint32_t>(520 + data.size());
    put_le32(record, 256, member.data_offset.value_or(offset));
    put_le32(record, 260,
             member.data_length.value_or(static_cast<std::uint32_t>(member.data.size())));
    if (archive.junk) fill_junk(record, 264, 280);
    data += member.data;
    table += record;
  }
  std::string bytes = header + data + table;
  // Only ever shortens; a larger cut_to leaves the archive whole.
  if (archive.cut_to && *archive.cut_to < bytes.size()) bytes.resize(*archive.cut_to);
  return bytes;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

} // namespace fixture
