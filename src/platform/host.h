#pragma once

// The host's file calls, behind one small seam: host_posix.cpp or
// host_windows.cpp implements it, chosen by the build. Names are byte strings
// passed to the host as they are. The host answers questions and carries out
// actions; what to make of the answers (which files are never written, when
// a file is made anew) is the library's to decide. Every call that can fail
// hands back the host's error code itself, 0 for none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdv/host_types.h"

namespace qdv::platform {

// Process set-up before any output: a closed pipe on standard output and a
// file-size limit show up as failed writes instead of killing the run
// halfway through a member, and an interrupt (SIGINT, SIGTERM, SIGHUP, or a
// console Ctrl-C or Ctrl-Break) is only noted, for the run to stop at the
// next safe point. Signals ignored when the process starts stay ignored.
// Called on the thread that writes the run's output: an interrupt that
// another thread takes reaches it as well, so that a write of its blocked
// on a pipe returns.
void prepare_process();

// Whether an interrupt has arrived since prepare_process().
bool interrupt_requested();

// For a program that takes the signals itself (an interpreter): notes an
// interrupt as its arrival would, so that the work under way stops at its
// next safe point; and forgets it once that work has ended, so that the
// next work runs whole.
void request_interrupt();
void forget_interrupt();

// Ends the process as the interrupt that arrived would have ended it. Every
// other thread must have ended first.
[[noreturn]] void end_as_interrupted();

// How many processors this process may run on (its affinity), at least 1.
unsigned usable_processors();

File standard_output();
File standard_error();
// A terminal: on Windows a console, whose text goes out as characters,
// not bytes (write_output()).
bool is_terminal(File file);

// Writes a message to standard error, at once: to a Windows console as
// write_output() writes, elsewhere through the C runtime's stream (a text
// stream on Windows), so that a redirected message keeps its bytes.
void write_standard_error(const void* text, std::size_t size);

// The width in columns of the terminal `file` is; 0 when the terminal does
// not say. Returns the host's error.
int terminal_columns(File file, unsigned* columns);

// This process's number, for names no other process makes.
unsigned long process_id();

// Whether the process of number `id` on this host has ended: false while it
// runs, and for a number the host will not say of.
bool process_ended(unsigned long id);

// Whether a failed write's error says that the reader has gone away (a
// closed pipe), which a program need not report.
bool reader_went_away(int host_error);

enum class FileKind {
  Plain, // a plain file on a disk
  Directory,
  Link,  // a symbolic link (or reparse point) examined itself
  Other, // a FIFO, device or socket
};

// What a path or an open file is.
struct FileFacts {
  FileKind kind = FileKind::Other;
  FileIdentity identity;
  std::uint64_t length = 0;
  unsigned permissions = 0; // the permission bits (POSIX)
  std::uint32_t owner = 0;  // the owning user (POSIX)
  std::uint32_t group = 0;  // the owning group (POSIX)
  std::uint32_t links = 1;  // names the file has
  bool set_id = false;      // set-user-ID or set-group-ID bits
  // When its bytes last changed, in the host's own ticks: only ever
  // compared with another file's.
  std::int64_t modified = 0;
  int error = 0; // the host's, when nothing could be learnt
};

// The facts of an open file.
FileFacts facts_of(File file);

// Opens `path` for binary reading, following links, never blocking (a FIFO
// with no writer) and never creating anything. Anything but a plain file is
// closed again at once, and `facts.kind` says what it was.
struct OpenedFile {
  File file;
  FileFacts facts;
};
OpenedFile open_for_reading(const char* path);

// What `path` is, following links, without opening it (opening a FIFO could
// wait).
FileFacts describe_path(const char* path);

// The same for `name` in `directory`, which the host then need not find
// again level by level.
OpenedFile open_for_reading_in(const Directory& directory, const char* name);
FileFacts describe_in(const Directory& directory, const char* name);

// Opens `path` (or `name` in `directory`) for reading without asking what
// it is, for a file whose length the caller already knows and confirms by
// reading one byte past it: one call fewer a file than open_for_reading.
// Whatever stands there now is opened, a directory or FIFO too, whose
// reads then fail. Returns the host's error.
int open_unexamined(const char* path, File* file);
int open_unexamined_in(const Directory& directory, const char* name, File* file);

// Reads up to `size` bytes at `offset`, looping over the host's per-call
// limit. Returns the bytes delivered (fewer only at the end of the file), or
// -1 when the host reports an error.
std::int64_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t size);
// The same in one call of the host where it can: fewer bytes than asked
// may come before the end of the file, as the host's read gives them.
std::int64_t read_once_at(File file, std::uint64_t offset, void* buffer, std::size_t size);

// Writes all `size` bytes, looping over the host's per-call limit. An
// interrupt that cuts a write short makes it fail. Returns the host's error.
int write_all(File file, const void* buffer, std::size_t size);

// Writes all `size` bytes of the run's own output, as write_all does, except
// that the first interrupt does not cut it short: the run hands on whole
// what it printed before it stops. A second one does, so that a reader that
// stops reading cannot hold up the run. To a Windows console the bytes go
// as the characters they spell in the names' encoding (names_encoding()),
// whatever the console's own code page.
int write_output(File file, const void* buffer, std::size_t size);

// The outcome of moving bytes: how many, and the host's error when the
// output refused a write (a read that fails or ends early just stops).
struct Moved {
  std::uint64_t bytes = 0;
  int write_error = 0;
};

// Moves up to `size` bytes from `offset` in `source` to the current position
// of `target` by the host's cheapest path, with no buffer as large as the
// member; fewer when the source ends, a read fails or an interrupt arrives.
Moved copy_range(File source, std::uint64_t offset, File target, std::uint64_t size);

// The same through a buffer of a few MiB, on any host.
Moved copy_range_in_pieces(File source, std::uint64_t offset, File target, std::uint64_t size);

// Writes, and moves, to `at` in `target` with its position left alone, so
// that several threads can fill one file at once.
int write_all_at(File file, std::uint64_t at, const void* buffer, std::size_t size);
Moved copy_range_at(File source, std::uint64_t offset, File target, std::uint64_t at,
                    std::uint64_t size);
Moved copy_range_in_pieces_at(File source, std::uint64_t offset, File target, std::uint64_t at,
                              std::uint64_t size);

// Closes the file; some file systems report a lost write only here.
int close_file(File file);

Directory current_directory();

// Opens the target directory of an extraction, following a link there: the
// user chose it. Returns the host's error.
int open_directory(const char* path, Directory* directory);

enum class LevelOutcome { Opened, NotADirectory, HostError };

struct LevelsOpened {
  LevelOutcome outcome = LevelOutcome::HostError;
  std::size_t failed_level = 0; // which level is at fault
  int error = 0;
};

// Opens the directory `levels` beneath `root`, making missing levels (0777
// less the umask) when `make`, and never following a symbolic link or
// leaving `root` at any level: anything but a directory at a level is
// NotADirectory.
LevelsOpened open_beneath(const Directory& root, const std::vector<std::string>& levels, bool make,
                          Directory* directory);

void close_directory(Directory& directory);

// A new file at a free name, read and write, `mode` less the umask; never
// follows a link and never opens what already stands there (`exists`).
struct NewFile {
  File file;
  bool exists = false;
  int error = 0;
};
NewFile create_new_file(const Directory& directory, const char* name, unsigned mode);

// The common case of a tree extraction in one step, where the host can:
// `relative` (levels joined by `/`, then the name) made as a new file when
// every level is a directory beneath `root` and the name is free, resolved
// as open_beneath() does, links refused at every level and at the name.
// False for anything else; the caller then goes level by level.
bool create_new_file_beneath(const Directory& root, const std::string& relative, unsigned mode,
                             File* file);

// What stands at `name` in `directory`, held without being opened for
// writing (a FIFO or device must never be) and examined itself when it is a
// link.
struct Examined {
  std::intptr_t handle = -1;
  FileFacts facts;
};
Examined examine(const Directory& directory, const char* name);

// Opens for writing the plain file that was examined, and no other, and
// lets go of the examination either way. Returns the host's error.
int reopen_for_writing(Examined& examined, const Directory& directory, const char* name,
                       File* file);

void release(Examined& examined);

// Cuts the file to nothing. Returns the host's error.
int truncate_file(File file);

// Removes `name` from `directory`. Returns the host's error.
int remove_file(const Directory& directory, const char* name);

// The names in `directory` but `.` and `..`, in the host's order. Returns
// the host's error.
int list_names_in(const Directory& directory, std::vector<std::string>* names);

// What makes `directory` itself, whichever path reached it; its `error` is
// the host's.
FileFacts describe_directory(const Directory& directory);

// Gets rid of a partly written output: removes it, or when the host will not
// remove it, empties it, so that no partial bytes pass for a member. Closes
// `file` either way.
void discard_partial_file(const Directory& directory, const char* name, File file);

// Empties a partly written file whose directory cannot be reached, and
// closes it.
void empty_and_close(File file);

// A new file in `directory` with no name at all (O_TMPFILE), `mode` less
// the umask: a kill leaves nothing of it. `exists` is never set; an error
// means the host or its file system has no such files, and the caller
// makes a hidden name instead.
NewFile create_unnamed_file(const Directory& directory, unsigned mode);

// Gives an unnamed file the name `name` in `directory`; fails (EEXIST or
// the host's like) when something stands there. Returns the host's error.
int link_unnamed_file(File file, const Directory& directory, const char* name);

// Renames `from` to `to`, both in `directory`, in one step: whoever looks
// sees the old file or the new one, never a mix. With `replace`, what
// stands at `to` is replaced (a link itself, never followed); without, the
// rename fails when anything stands there (a directory, where the host has
// no such rename, is renamed once the name is seen free: only an empty
// directory made there in between is replaced). Returns the host's error.
int rename_in(const Directory& directory, const char* from, const char* to, bool replace);

// A new directory `name` in `directory` that only this user may enter
// (0700), never made over anything standing there (the host's "exists"
// error). Returns the host's error.
int make_private_directory(const Directory& directory, const char* name);

// Gives the directory these permission bits (exactly; no umask). Returns
// the host's error.
int set_directory_permissions(const Directory& directory, unsigned mode);

// The permission bits a directory made now with `mode` would get: `mode`
// less the umask. Asks the host in a way that changes the umask for a
// moment, so it is called before any other thread makes files.
unsigned less_umask(unsigned mode);

// Removes `name` from `directory` and, when it is a directory, everything
// beneath it, never following a symbolic link at any level: a link is
// removed itself. Returns the host's first error; what could be removed is
// removed either way.
int remove_tree(const Directory& directory, const char* name);

// The file a symbolic link at `path` leads to, as a path; `path` itself
// when it is no link (or the host has none).
std::string link_target(const std::string& path);

// Whether an error says that nothing stands at a name.
bool names_nothing(int host_error);

// Whether an error says that something stands at a name already.
bool names_something(int host_error);

// Whether an error says that the process has as many files open as it may.
bool out_of_handles(int host_error);

// How many files and directories the process may hold open at once.
std::size_t open_files_limit();

// Makes the file's bytes, or the directory's entries, durable: on the disk
// before the call returns. Returns the host's error.
int sync_file(File file);
int sync_directory(const Directory& directory);

// Gives the file these permission bits (exactly; no umask). Returns the
// host's error.
int set_permissions(File file, unsigned mode);

// Gives the file this owner and group, or where only the owner may, this
// group alone; quietly neither where the user may not (as anyone but root
// may not give a file away). Returns the host's error for any other failure.
int set_owner(File file, std::uint32_t owner, std::uint32_t group);

// One edit of a file at a time: a hold on the name `name` in `directory`
// that each editing process takes before it reads what stands there and
// lets go of only once its new file has taken the name, so that no two
// edits overlap. POSIX: flock() on the file the name leads to (on the
// directory while it leads to none), taken again on the new file when the
// name was given to another while this process waited; Windows: a mutex
// named after the full path, since a file that anyone holds open cannot be
// replaced there. Processes that do not take it are not kept out.
struct EditLock {
  std::intptr_t handle = -1;
};

enum class LockOutcome {
  Taken,
  Busy,        // another process holds it, and `wait` was false
  Interrupted, // an interrupt arrived while waiting
  Unsupported, // the file system keeps no locks: the edit goes on unheld
  Failed,      // the host's error says why
};

struct LockResult {
  LockOutcome outcome = LockOutcome::Failed;
  int error = 0;
};

// Takes the hold, waiting for it with `wait` until an interrupt arrives.
LockResult lock_for_editing(const Directory& directory, const char* name, bool wait,
                            EditLock* lock);

// Lets go of the hold, if one is held.
void unlock_editing(EditLock& lock);

// Walking directories and reading a file from start to end, for programs
// that make archives: directory_*.cpp and sequential_read_*.cpp.

struct DirectoryEntry {
  std::string name;
  bool is_directory = false; // a directory itself, not a link to one
  // Windows: `name` is the name on disk; false when a character of it has
  // no spelling in the names' encoding, and `name` is only the nearest.
  bool exact = true;
};

// The entries of the directory at `path` but `.` and `..`, in the host's
// order, each with its type as the listing gives it. Returns the host's
// error.
int list_directory(const char* path, std::vector<DirectoryEntry>* entries);

// Whether `path` is a directory itself, not a link to one.
bool is_directory_itself(const char* path);

// Opens `path` for reading from start to end: a FIFO too, waiting for its
// writer. Returns the host's error.
int open_sequential(const char* path, File* file);

File standard_input();

// Reads up to `size` bytes at the current position of `file`: the bytes
// read, 0 at the end, or -1 when the host reports an error (its code in
// `error`) or an interrupt cuts the read short (`error` 0).
std::int64_t read_next(File file, void* buffer, std::size_t size, int* error);

// Converting names between a character set and UTF-8: charset_posix.cpp
// (iconv) or charset_windows.cpp (the code page functions).

// Both directions between one character set and UTF-8.
struct Charset {
  void* to_utf8 = nullptr; // the host's own conversion, where it keeps one
  void* from_utf8 = nullptr;
  unsigned code_page = 0; // Windows
};

// Opens the conversions for the character set the host knows as `name`.
// Returns the host's error (the set is unknown to it).
int open_charset(const char* name, Charset* charset);

void close_charset(Charset& charset);

// Converts `length` bytes into `out`, all or nothing: a byte sequence the
// source cannot decode, or a character the target cannot hold, is the
// host's error, never a replacement character.
int charset_to_utf8(const Charset& charset, const char* bytes, std::size_t length,
                    std::string* out);
int charset_from_utf8(const Charset& charset, const char* bytes, std::size_t length,
                      std::string* out);

// From now on every name given to the host is UTF-8 (Windows: through its
// wide-character calls, whatever the system's code page); a POSIX host
// takes names as bytes either way.
void use_utf8_names();

// How file names are spelt when given to the host or met on its disks, as
// a user names it for --names: "UTF-8" once use_utf8_names() was called on
// Windows, else the ANSI code page there ("CP1252"); empty on POSIX, where
// names are bytes.
std::string names_encoding();

// The command line, argument 0 included, as a POSIX shell hands it over.
// POSIX: `argv` itself. Windows: read again from its wide characters, in
// the names' encoding; an unquoted word with `*` or `?` becomes the names
// it matches, or stays as it is when none does; and a quoted word that
// ends in `\"` (a folder, as cmd.exe completes one) ends there.
std::vector<std::string> program_arguments(int argc, char** argv);

// Whether a word asks for help as the host's programs take it: `/?` or
// `-?` on Windows, none on POSIX (where `-h` and `--help` do).
bool asks_for_help(std::string_view word);

} // namespace qdv::platform
