#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "qdv/layout.h"

// The archive `create --like` takes what the format leaves uninterpreted
// from: its header, and for each stored name (A-Z folded, either separator)
// the record of the last member of that name, as extraction leaves it.
class LikeArchive {
public:
  // Reads the header and the table; says why not and returns false when the
  // archive cannot be read whole.
  bool open(const std::string& path);

  const qdv::ArchiveHeader& header() const { return header_; }
  // The record of the member stored as `name`, or nullptr.
  const qdv::EntryRecord* find(std::string_view name) const;
  // The stored name's exact bytes.
  static std::string_view name_of(const qdv::EntryRecord& record) {
    return {reinterpret_cast<const char*>(qdv::entry_name(record)), qdv::entry_name_length(record)};
  }

private:
  qdv::ArchiveHeader header_{};
  std::unordered_map<std::string, qdv::EntryRecord> records_;
};
