#pragma once

// Moving one member's bytes: to an open output, or into a file of its own
// made safely in the current directory.

#include <cstdint>

#include "qdv/archive.h"
#include "qdv/entry_table.h"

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

// Copies the member's bytes to the current position of `target`, by the
// host's cheapest path, with no buffer as large as the member.
CopyResult copy_member(const ArchiveFile& archive, const Entry& entry, platform::File target);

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

enum class FillOutcome {
  Written,     // closed; holds the member exactly
  Short,       // closed; holds the bytes that could be read
  WriteFailed, // still open: the caller discards it
  Interrupted, // still open: the caller discards it
  CloseFailed, // closed: the caller removes it
};

// Moves the member into `output`, a file just made for it, and closes it
// unless the write failed or was interrupted.
FillOutcome fill_member_file(const ArchiveFile& archive, const Entry& entry, platform::File output,
                             int* host_error);

// Writes the member into `output_name` in `directory` (see
// platform::create_output_file_in for what is refused there), never into one
// of `keep`; a failed or interrupted write leaves nothing behind.
MemberFileResult write_member_file_in(const ArchiveFile& archive, const Entry& entry,
                                      const platform::Directory& directory, const char* output_name,
                                      const platform::ProtectedFiles& keep,
                                      const platform::CreateOptions& options);

// The same in the current directory, owner read and write only.
MemberFile write_member_file(const ArchiveFile& archive, const Entry& entry,
                             const char* output_name, const platform::ProtectedFiles& keep);

} // namespace qdv
