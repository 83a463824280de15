#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/layout.h"
#include "qdv/name_charset.h"
#include "qdv/name_index.h"
#include "qdv/read_ahead.h"

// An archive opened for the module: the file, shared by the archive object
// and every writer that keeps members of it, and held against closing while
// a thread reads it.
struct OpenFile {
  std::string path;
  qdv::ArchiveFile archive;
  // Shared by readers, taken whole by close().
  std::shared_mutex in_use;
  bool closed = false;
  // One reader at a time borrows the window; the others read without it.
  std::mutex ahead_lock;
  qdv::ReadAhead ahead;
};

// The table of an archive, read whole when it is opened: what a member
// object shows (its names, sizes and uninterpreted bytes) and the index of
// the member each name means. It outlives the archive's file, so that
// members listed stay readable as values after a close or an edit.
class MemberTable {
public:
  static constexpr std::size_t extra_size = qdv::entry_record_size - qdv::data_length_offset - 4;
  struct Facts {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t available; // at most the length
    unsigned char extra[extra_size];
  };

  // Reads the header and every record of `file`; throws ModuleError.
  void read(const OpenFile& file);

  std::uint32_t count() const { return index_.count(); }
  const Facts& facts(std::uint32_t member) const { return facts_[member]; }
  std::string_view stored_name(std::uint32_t member) const { return index_.name(member); }
  // The member `stored` means (the last of its name), or NameIndex::none.
  std::uint32_t find(std::string_view stored) const { return index_.find(stored); }
  const qdv::ArchiveHeader& header() const { return header_; }
  const qdv::TableLocation& location() const { return location_; }
  qdv::Entry entry(std::uint32_t member) const;

  // The character set names are shown in; without one, names are their
  // bytes.
  qdv::NameCharset names;
  // Where the file is, for the members' archive: gone once it is closed.
  std::weak_ptr<OpenFile> file;

private:
  qdv::ArchiveHeader header_{};
  qdv::TableLocation location_;
  qdv::NameIndex index_;
  std::vector<Facts> facts_;
};

// Opens the archive at `path`; throws ModuleError.
std::shared_ptr<OpenFile> open_file(const std::string& path);
