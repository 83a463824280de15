#pragma once

// A member's bytes, read in order into the caller's buffer a piece at a
// time: a small member from the read-ahead window, so that members that
// lie end to end cost one read for hundreds, a larger one straight from
// the file.

#include <cstddef>
#include <cstdint>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/read_ahead.h"

namespace qdv {

class MemberReader {
public:
  // The `length` bytes at `offset` of `file`: a member of an archive, or a
  // whole file from 0. `ahead`, when given, is kept from member to member
  // of the one file, and serves one reader at a time.
  MemberReader(File file, std::uint64_t offset, std::uint64_t length, ReadAhead* ahead = nullptr)
      : file_(file), offset_(offset), length_(length), ahead_(ahead) {}
  // All the stored bytes of the member of `entry`.
  MemberReader(const ArchiveFile& archive, const Entry& entry, ReadAhead* ahead = nullptr)
      : MemberReader(archive.file, entry.offset, entry.length, ahead) {}

  // Reads the next bytes into `buffer`: `size` of them, or fewer at the
  // member's end, and 0 once every byte is read. Fewer before the end, and
  // failed() from then on, when the file ends first or a read fails.
  std::size_t read(void* buffer, std::size_t size);
  bool failed() const { return failed_; }
  // The bytes not read yet.
  std::uint64_t left() const { return length_ - done_; }

private:
  File file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  ReadAhead* ahead_;
  std::uint64_t done_ = 0;
  bool failed_ = false;
  const unsigned char* window_ = nullptr; // the member in the window, once asked for
  std::size_t in_window_ = 0;             // of its bytes, how many the window holds
};

} // namespace qdv
