#pragma once

// Moving one member's bytes: to an open output, or into a file of its own
// made safely in the current directory.

#include <cstddef>
#include <cstdint>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/output_name.h"
#include "qdv/read_ahead.h"

namespace qdv {

enum class CopyStatus {
  Complete,    // every stored byte was moved
  Short,       // the member runs past the end of the file, or a read failed:
               // the bytes that could be read were moved
  WriteFailed, // the output refused a write
  Interrupted, // an interrupt arrived before the member was all moved
};

struct CopyResult {
  CopyStatus status = CopyStatus::WriteFailed;
  std::uint64_t bytes = 0; // moved
};

// Given a read-ahead window, members smaller than this are written from it;
// larger ones, or all without one, go through platform::copy_range (the
// kernel's copy where the host has one). Chosen by measurement
// (bench/sweep.py): below it one write from memory costs less than the
// kernel's copy, above it more.
inline constexpr std::size_t small_member_limit = 16 * 1024;
static_assert(small_member_limit <= ReadAhead::capacity);

// Copies the member's bytes to the current position of `target`, by the
// host's cheapest path, with no buffer as large as the member. `ahead`,
// when given, is kept from member to member of one archive.
CopyResult copy_member(const ArchiveFile& archive, const Entry& entry, platform::File target,
                       ReadAhead* ahead = nullptr);

enum class MemberFile {
  Written,      // the file holds the member exactly
  Short,        // the file holds the bytes that could be read (see Short above)
  CannotCreate, // refused or failed before anything was written (`created` says why)
  CannotWrite,  // a write or the close failed; no file of it is left
  Interrupted,  // no file of it is left
};

struct MemberFileResult {
  MemberFile outcome = MemberFile::CannotCreate;
  platform::CreateOutcome created = platform::CreateOutcome::HostError;
  int host_error = 0;
};

// Writes the member into `output_name` in `directory` (see
// platform::create_output_file_in for what is refused there), never into one
// of `keep`; a failed or interrupted write leaves nothing behind.
MemberFileResult write_member_file_in(const ArchiveFile& archive, const Entry& entry,
                                      const platform::Directory& directory, const char* output_name,
                                      const platform::ProtectedFiles& keep,
                                      const platform::CreateOptions& options,
                                      ReadAhead* ahead = nullptr);

struct TreeFileResult {
  MemberFileResult file;
  platform::LevelOutcome level = platform::LevelOutcome::Opened; // why no directory, if none
  std::size_t failed_level = 0;
};

// Writes the member as a file of the tree beneath `root`: in the directory
// `path.levels` (made as needed, never through a symbolic link, never
// outside `root`) as `path.file`, with the refusals of write_member_file_in.
// Where the host can, a free name under levels that exist is made in one
// step.
TreeFileResult write_member_tree_file(const ArchiveFile& archive, const Entry& entry,
                                      const platform::Directory& root, const TreePath& path,
                                      const platform::ProtectedFiles& keep,
                                      const platform::CreateOptions& options,
                                      ReadAhead* ahead = nullptr);

// The same in the current directory, owner read and write only.
MemberFile write_member_file(const ArchiveFile& archive, const Entry& entry,
                             const char* output_name, const platform::ProtectedFiles& keep,
                             ReadAhead* ahead = nullptr);

} // namespace qdv
