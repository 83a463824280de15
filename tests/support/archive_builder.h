#pragma once

// Writes archives for tests from a list of members, with knobs for the ways a
// hostile archive can lie. The layout is written out here independently of
// the tool's own layout header, so that a mistake there cannot hide itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct Member {
  std::string name; // stored bytes; 256 of them leave the field with no zero byte
  std::string data;
  std::optional<std::uint32_t> data_offset; // instead of where the data really is
  std::optional<std::uint32_t> data_length; // instead of the data's real size
};

struct Archive {
  std::vector<Member> members;
  std::optional<std::uint32_t> entry_count; // instead of the number of members
  bool junk = false;                        // fill every uninterpreted byte with junk
  std::optional<std::size_t> cut_to;        // cut the finished file to this length
};

// Header, then each member's data in order, then the table at the very end.
std::string build_archive(const Archive& archive);

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value);

bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

} // namespace fixture
