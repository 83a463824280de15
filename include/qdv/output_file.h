#pragma once

// Making the file a member is written into. What stands at the name decides
// whether it may be written, and how.

#include <cstdint>

#include "qdv/archive.h"
#include "qdv/host_types.h"
#include "qdv/temporary_file.h"

namespace qdv {

// Files a run must never write into: the archive it reads and, when standard
// output is redirected to a plain file, that file.
struct ProtectedFiles {
  FileIdentity archive;
  bool has_output = false;
  FileIdentity output;
};

// The archive, and the file standard output goes to if it is a plain one.
ProtectedFiles protect_archive_and_output(const ArchiveFile& archive);

struct OutputOptions {
  bool keep_existing = false;
  unsigned mode = 0600; // less the umask
  // Written aside and put in place under the name only when complete (see
  // temporary_file.h), instead of written at the name itself.
  bool aside = false;
  // The tree is new, this run's own, and no other program writes in it (see
  // new_directory.h): a member's file is made with one exclusive create,
  // and only a name an earlier member took is written aside.
  bool fresh = false;
  // Where copies a killed run left for the name are looked for and removed
  // first, when given (shared by the run's workers).
  Leftovers* leftovers = nullptr;
  // Keeps a plain file there whose bytes changed when the archive's did, or
  // later (`archive_modified`, ArchiveFile::modified).
  bool keep_newer = false;
  std::int64_t archive_modified = 0;
};

// Why a member's file was not made; nothing was written.
enum class Refusal {
  None,
  UnsafeName,    // the name rules refuse the name (see output_name.h)
  NotPlainFile,  // a link, directory, FIFO or device stands at the name
  Protected,     // the archive, or the file standard output goes to
  Exists,        // something stands there and existing files are kept
  Newer,         // a file there is as new as the archive, and newer ones are kept
  NotADirectory, // a directory level is something else
  LevelFailed,   // a directory level could not be made or opened
  CannotCreate,  // the host refused to make or open the file
};

struct OutputFile {
  File file; // open for writing when `refusal` is None
  Refusal refusal = Refusal::None;
  int host_error = 0;
};

// What stands at a name a member's file is to take, judged as
// create_output_file_in judges it: nothing (`free`), a plain file that may
// be replaced (neither free nor refused), or a refusal.
struct StandingFile {
  bool free = false;
  Refusal refusal = Refusal::None;
  int host_error = 0;
};
StandingFile judge_standing_file(const Directory& directory, const char* name,
                                 const ProtectedFiles& keep, const OutputOptions& options);

// Opens `name` in `directory` for writing, creating it when missing. What
// stands at the name is examined before anything opens it for writing: a
// link, directory, FIFO or device is left untouched and refused, and so is a
// protected file. A plain file with other hard links or set-user-ID or
// set-group-ID bits is removed and made anew, so that no other name sees the
// bytes; any other plain file is truncated.
OutputFile create_output_file_in(const Directory& directory, const char* name,
                                 const ProtectedFiles& keep, const OutputOptions& options);

} // namespace qdv
