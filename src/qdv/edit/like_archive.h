#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qdv/layout.h"
#include "qdv/name_index.h"

// The archive `create --like` takes what the format leaves uninterpreted
// from: its header, and the record of the member each stored name means.
class LikeArchive {
public:
  // Reads the header and the table; says why not and returns false when the
  // archive cannot be read whole.
  bool open(const std::string& path);

  const qdv::ArchiveHeader& header() const { return header_; }
  // The record of the member `name` means, or nullptr.
  const qdv::EntryRecord* find(std::string_view name) const {
    std::uint32_t member = names_.find(name);
    return member == qdv::NameIndex::none ? nullptr : &records_[member];
  }

private:
  qdv::ArchiveHeader header_{};
  qdv::NameIndex names_;
  std::vector<qdv::EntryRecord> records_;
};
