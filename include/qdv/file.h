#pragma once

// The host's file calls, behind one small seam: file_posix.cpp or
// file_windows.cpp implements it, chosen by the build. Names are byte strings
// passed to the host as they are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdv::platform {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
struct File {
  std::intptr_t handle = -1;
};

// What makes two names the same file (device and inode, or volume and index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
};

// Files a run must never write into: the archive it reads and, when standard
// output is redirected to a plain file, that file.
struct ProtectedFiles {
  FileIdentity archive;
  bool has_output = false;
  FileIdentity output;
};

// Process set-up before any output: a closed pipe on standard output and a
// file-size limit show up as failed writes instead of killing the run
// halfway through a member, and an interrupt (SIGINT, SIGTERM, SIGHUP, or a
// console Ctrl-C or Ctrl-Break) is only noted, for the run to stop at the
// next safe point. Signals ignored when the process starts stay ignored.
void prepare_process();

// Whether an interrupt has arrived since prepare_process().
bool interrupt_requested();

// Ends the process as the interrupt that arrived would have ended it.
[[noreturn]] void end_as_interrupted();

// Standard output, for writes of our own buffer with write_all().
File standard_output();
bool is_terminal(File file);

// The identity of `file` when it is a plain file on a disk; false otherwise.
bool plain_file_identity(File file, FileIdentity* identity);

enum class OpenOutcome { Opened, HostError, NotPlainFile };

// Opens an existing regular file for binary reading, never blocking (a FIFO
// with no writer) and never creating anything. Fills its identity and length,
// or on a HostError the host's error code.
OpenOutcome open_regular_file(const char* path, File* file, FileIdentity* identity,
                              std::uint64_t* length, int* host_error);

// What `path` is, following links, without opening it (opening a FIFO could
// wait): its identity and length when it is a plain file.
OpenOutcome describe_path(const char* path, FileIdentity* identity, std::uint64_t* length,
                          int* host_error);

// The host's words for one of its error codes, and the code of the last
// failed call.
std::string describe_host_error(int code);
int last_host_error();

// Reads up to `size` bytes at `offset`, looping over the host's per-call
// limit. Returns the bytes delivered (fewer only at the end of the file), or
// -1 when the host reports an error.
std::int64_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t size);

// A directory that output files are made in: the current directory, a
// target directory, or a level beneath one. On Windows the levels on the way
// stay open, so that none can be renamed or replaced while it is used.
struct Directory {
  std::intptr_t handle = -1;
  std::string path; // Windows: the path the names are joined to, ending in a separator
  std::vector<std::intptr_t> held;
};

Directory current_directory();

// Opens the target directory of an extraction, following a link there: the
// user chose it.
bool open_directory(const char* path, Directory* directory, int* host_error);

enum class LevelOutcome { Opened, NotADirectory, HostError };

// Opens the directory `levels` beneath `root`, making missing levels (0777
// less the umask) when `make`, and never following a symbolic link or
// leaving `root` at any level: anything but a directory at a level is
// NotADirectory. `failed_level` and `host_error` say where and why not.
LevelOutcome open_beneath(const Directory& root, const std::vector<std::string>& levels, bool make,
                          Directory* directory, std::size_t* failed_level, int* host_error);

void close_directory(Directory& directory);

// The common case of a tree extraction in one step, where the host can:
// `relative` (levels joined by `/`, then the name) made as a new file when
// every level is a directory beneath `root` and the name is free, resolved
// as open_beneath() does, links refused at every level and at the name.
// False for anything else; the caller then goes level by level.
bool create_new_file_beneath(const Directory& root, const std::string& relative, unsigned mode,
                             File* file);

// Empties a partly written file whose directory cannot be reached, and
// closes it.
void empty_and_close(File file);

enum class CreateOutcome {
  Created,
  NotPlainFile, // a link, directory, FIFO or device stands at the name
  Protected,    // the archive, or the file standard output goes to
  Exists,       // something stands there and the caller keeps existing files
  HostError,    // the host refused; `host_error` says why
};

struct CreateOptions {
  bool keep_existing = false;
  unsigned mode = 0600; // less the umask
};

// Opens `name` in `directory` for writing, creating it when missing. What
// stands at the name is examined before anything opens it for writing: a
// link, directory, FIFO or device is left untouched and refused, and so is a
// protected file. A plain file with other hard links or set-user-ID or
// set-group-ID bits is removed and made anew, so that no other name sees the
// bytes; any other plain file is truncated.
CreateOutcome create_output_file_in(const Directory& directory, const char* name,
                                    const ProtectedFiles& keep, const CreateOptions& options,
                                    File* file, int* host_error);

// The same in the current directory, owner read and write only.
bool create_output_file(const char* name, const ProtectedFiles& keep, File* file);

// Gets rid of a partly written output: removes it, or when the host will not
// remove it, empties it, so that no partial bytes pass for a member. Closes
// `file` either way.
void discard_partial_file(const Directory& directory, const char* name, File file);

// Writes all `size` bytes, looping over the host's per-call limit. An
// interrupt that cuts a write short makes it fail.
bool write_all(File file, const void* buffer, std::size_t size);

// Moves up to `size` bytes from `offset` in `source` to the current position
// of `target` by the host's cheapest path, with no buffer as large as the
// member. Returns the bytes moved (fewer when the source ends, a read fails
// or an interrupt arrives), or -1 when a write fails.
std::int64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t size);

// The same through a buffer of a few MiB, on any host.
std::int64_t copy_range_in_pieces(File source, std::uint64_t offset, File target,
                                  std::uint64_t size);

bool close_file(File file);

// A new file beside `target` (in its directory, under a hidden name of its
// own), open for writing, readable and writable by all less the umask.
bool create_temporary_beside(const char* target, File* file, std::string* path, int* host_error);

// Renames `from` over `to` in one step: whoever looks sees the old file or
// the new one, never a mix.
bool replace_file(const char* from, const char* to, int* host_error);

void remove_file(const Directory& directory, const char* name);

// Whether the host would refuse `name` as a file in the current directory or
// give it a meaning other than that file.
bool host_refuses_file_name(const std::string& name);

// The rule of Windows hosts, kept apart so that it is tested on every host:
// drive prefixes and streams, device names, trailing dots and spaces,
// wildcard and control characters.
bool windows_refuses_file_name(const std::string& name);

// ---------------------------------------------------------------------------
// Walking directories and reading a file from start to end, for programs
// that make archives: directory_*.cpp and sequential_read_*.cpp.

struct DirectoryEntry {
  std::string name;
  bool is_directory = false; // a directory itself, not a link to one
};

// The entries of the directory at `path` but `.` and `..`, in the host's
// order, each with its type as the listing gives it.
bool list_directory(const char* path, std::vector<DirectoryEntry>* entries, int* host_error);

// Whether `path` is a directory itself, not a link to one.
bool is_directory_itself(const char* path);

// Opens `path` for reading from start to end: a FIFO too, waiting for its
// writer.
bool open_for_reading(const char* path, File* file, int* host_error);

File standard_input();

// Reads up to `size` bytes at the current position of `file`: the bytes
// read, 0 at the end, or -1 when the host reports an error or an interrupt
// cuts the read short.
std::int64_t read_next(File file, void* buffer, std::size_t size);

// ---------------------------------------------------------------------------

#ifdef _WIN32
inline constexpr bool host_is_windows = true;
#else
inline constexpr bool host_is_windows = false;
#endif

} // namespace qdv::platform
