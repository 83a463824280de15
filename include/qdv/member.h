#pragma once

// Moving one member's bytes: to an open output, into a file of its own in a
// directory, or into the stored tree beneath one. Every way gives the same
// result: what became of the member and, where the host had a say, its
// error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/output_file.h"
#include "qdv/output_name.h"
#include "qdv/read_ahead.h"

namespace qdv {

enum class MemberOutcome {
  Written,     // every stored byte was written
  Short,       // the member runs past the end of the file, or a read failed:
               // the bytes that could be read were written
  Refused,     // nothing was written; `refusal` says why
  CannotWrite, // a write or the close failed; no file of it is left
  Interrupted, // an interrupt arrived first; no file of it is left
};

struct MemberResult {
  MemberOutcome outcome = MemberOutcome::Refused;
  Refusal refusal = Refusal::None;
  std::size_t failed_level = 0; // with NotADirectory and LevelFailed: which level
  int host_error = 0;           // the host's, where it refused or failed
  std::uint64_t bytes = 0;      // written
  // Copies a killed run left for the name, removed first (see Leftovers).
  std::vector<std::string> leftovers_removed;
};

// Copies the member's bytes to the current position of `target`, by the
// host's cheapest path, with no buffer as large as the member. `ahead`,
// when given, is kept from member to member of one archive. Written, Short,
// CannotWrite or Interrupted; a file of the caller's is left as it is.
MemberResult copy_member(const ArchiveFile& archive, const Entry& entry, File target,
                         ReadAhead* ahead = nullptr);

// Writes the member into `output_name` in `directory` (see
// create_output_file_in for what is refused there), never into one of
// `keep`; a failed or interrupted write leaves nothing behind.
MemberResult write_member_file_in(const ArchiveFile& archive, const Entry& entry,
                                  const Directory& directory, const char* output_name,
                                  const ProtectedFiles& keep, const OutputOptions& options,
                                  ReadAhead* ahead = nullptr);

// The directories a writer's last members went to, kept open for the next
// members of the same levels, so that the members of a directory resolve it
// beneath the root once, however they are interleaved with others': at
// most `most` of them, the one used longest ago closed first, and all of
// them when the host runs out of handles.
struct LastDirectory {
  struct Held {
    std::vector<std::string> levels;
    Directory directory;
    // Its hidden copies, where the options look for them.
    Leftovers::InDirectory* leftovers = nullptr;
  };
  std::vector<Held> held; // the one used last first
  std::size_t most = 1;
};

// Writes the member as a file of the tree beneath `root`: in the directory
// `path.levels` (made as needed, never through a symbolic link, never
// outside `root`) as `path.file`, with the refusals of write_member_file_in.
// Where the host can, a free name under levels that exist is made in one
// step.
MemberResult write_member_tree_file(const ArchiveFile& archive, const Entry& entry,
                                    const Directory& root, const TreePath& path,
                                    const ProtectedFiles& keep, const OutputOptions& options,
                                    ReadAhead* ahead = nullptr, LastDirectory* last = nullptr);

// The same as write_member_file_in in the current directory, owner read and
// write only, with copies killed runs left for the name removed first when
// `leftovers` is given.
MemberResult write_member_file(const ArchiveFile& archive, const Entry& entry,
                               const char* output_name, const ProtectedFiles& keep,
                               ReadAhead* ahead = nullptr, Leftovers* leftovers = nullptr);

} // namespace qdv
