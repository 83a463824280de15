// The host's file calls on Windows, through the wide-character API, with
// names read as the ANSI calls read them (bytes as they are stored) or, once
// use_utf8_names() was called, as UTF-8 (wide_path_windows.h).
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/wide_path_windows.h"

namespace qdv {

std::string describe_host_error(int code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
    words.pop_back();
  return words.empty() ? "error " + std::to_string(code) : words;
}

Directory::~Directory() { platform::close_directory(*this); }

} // namespace qdv

namespace qdv::platform {
namespace {

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.handle); }

int last_error() { return static_cast<int>(GetLastError()); }

// ReadFile and WriteFile take a 32-bit count; stay well inside it.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// A file on a disk that is neither a directory nor a reparse point (a
// symbolic link or junction) is a plain file.
FileFacts facts_of_handle(HANDLE handle) {
  FileFacts facts;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    facts.error = last_error();
    return facts;
  }
  facts.identity.device = info.dwVolumeSerialNumber;
  facts.identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  facts.length = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  facts.links = info.nNumberOfLinks;
  facts.modified =
      static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                info.ftLastWriteTime.dwLowDateTime);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    facts.kind = FileKind::Link;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = FileKind::Directory;
  } else if (GetFileType(handle) == FILE_TYPE_DISK) {
    facts.kind = FileKind::Plain;
  }
  return facts;
}

// A plain file with the read-only attribute.
bool is_read_only_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE open_for_output(const char* name, DWORD disposition) {
  // DELETE, so that a failed write can remove the file through its handle.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
  return CreateFileW(wide_path(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                     FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

File standard_output() {
  return File{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))};
}

File standard_error() {
  return File{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_ERROR_HANDLE))};
}

namespace {

// A console takes characters: GetConsoleMode() answers only for one (NUL
// and a serial port are character devices too, and take bytes).
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

// The bytes as the characters they spell, in pieces well inside what one
// call takes. Bytes that spell nothing show as U+FFFD.
int write_console(HANDLE console, const void* bytes, std::size_t size) {
  std::wstring text = wide_text(static_cast<const char*>(bytes), size);
  constexpr std::size_t piece = 8192;
  for (std::size_t done = 0; done < text.size();) {
    DWORD want = static_cast<DWORD>(text.size() - done < piece ? text.size() - done : piece);
    DWORD put = 0;
    if (!WriteConsoleW(console, text.data() + done, want, &put, nullptr)) return last_error();
    if (put == 0) return ERROR_WRITE_FAULT;
    done += put;
  }
  return 0;
}

} // namespace

bool is_terminal(File file) { return is_console(handle_of(file)); }

void write_standard_error(const void* text, std::size_t size) {
  if (is_console(GetStdHandle(STD_ERROR_HANDLE))) {
    // The C runtime's buffer first, for whatever it holds.
    std::fflush(stderr);
    write_console(GetStdHandle(STD_ERROR_HANDLE), text, size);
    return;
  }
  std::fwrite(text, 1, size, stderr);
  std::fflush(stderr);
}

int terminal_columns(File file, unsigned* columns) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle_of(file), &info)) return static_cast<int>(GetLastError());
  *columns = static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
  return 0;
}

unsigned long process_id() { return GetCurrentProcessId(); }

bool process_ended(unsigned long id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  // No such process; one the host will not open (another user's) runs.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
      ++count;
    return count;
  }
  DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? active : 1;
}

bool reader_went_away(int host_error) {
  return host_error == ERROR_NO_DATA || host_error == ERROR_BROKEN_PIPE;
}

FileFacts facts_of(File file) {
  if (GetFileType(handle_of(file)) != FILE_TYPE_DISK) return FileFacts{};
  return facts_of_handle(handle_of(file));
}

OpenedFile open_for_reading(const char* path) {
  OpenedFile opened;
  // Shared with other readers and writers; a directory does not open without
  // backup semantics, and a pipe or device is refused by type.
  HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    int error = last_error();
    // A directory is refused with "access denied"; say what it is instead.
    DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      opened.facts.kind = FileKind::Directory;
    } else {
      opened.facts.error = error;
    }
    return opened;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return opened;
  }
  opened.facts = facts_of_handle(handle);
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT, a link has been followed.
  if (opened.facts.kind == FileKind::Link) opened.facts.kind = FileKind::Plain;
  if (opened.facts.error != 0 || opened.facts.kind != FileKind::Plain) {
    CloseHandle(handle);
    return opened;
  }
  opened.file.handle = reinterpret_cast<std::intptr_t>(handle);
  return opened;
}

FileFacts describe_path(const char* path) {
  OpenedFile opened = open_for_reading(path);
  if (opened.facts.error == 0 && opened.facts.kind == FileKind::Plain) close_file(opened.file);
  return opened.facts;
}

OpenedFile open_for_reading_in(const Directory& directory, const char* name) {
  return open_for_reading((directory.path + name).c_str());
}

// The open itself learns what the file is here: a device or a directory is
// refused by type, as open_for_reading refuses it.
int open_unexamined(const char* path, File* file) {
  OpenedFile opened = open_for_reading(path);
  if (opened.facts.error != 0) return opened.facts.error;
  if (opened.facts.kind != FileKind::Plain) return ERROR_ACCESS_DENIED;
  *file = opened.file;
  return 0;
}

int open_unexamined_in(const Directory& directory, const char* name, File* file) {
  return open_unexamined((directory.path + name).c_str(), file);
}

FileFacts describe_in(const Directory& directory, const char* name) {
  return describe_path((directory.path + name).c_str());
}

std::int64_t read_once_at(File file, std::uint64_t offset, void* buffer, std::size_t size) {
  return read_at(file, offset, buffer, size);
}

std::int64_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    std::size_t want = size - done < max_transfer ? size - done : max_transfer;
    OVERLAPPED position = at_offset(offset + done);
    DWORD got = 0;
    if (!ReadFile(handle_of(file), bytes + done, static_cast<DWORD>(want), &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

int write_all(File file, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    DWORD put = 0;
    if (!WriteFile(handle_of(file), bytes, static_cast<DWORD>(want), &put, nullptr)) {
      return last_error();
    }
    if (put == 0) return ERROR_WRITE_FAULT;
    bytes += put;
    size -= put;
  }
  return 0;
}

// A console interrupt never cuts a write short.
int write_output(File file, const void* buffer, std::size_t size) {
  if (is_console(handle_of(file))) return write_console(handle_of(file), buffer, size);
  return write_all(file, buffer, size);
}

Moved copy_range(File source, std::uint64_t offset, File target, std::uint64_t size) {
  return copy_range_in_pieces(source, offset, target, size);
}

int write_all_at(File file, std::uint64_t at, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    OVERLAPPED position = at_offset(at);
    DWORD put = 0;
    if (!WriteFile(handle_of(file), bytes, static_cast<DWORD>(want), &put, &position)) {
      return last_error();
    }
    if (put == 0) return ERROR_WRITE_FAULT;
    bytes += put;
    at += put;
    size -= put;
  }
  return 0;
}

Moved copy_range_at(File source, std::uint64_t offset, File target, std::uint64_t at,
                    std::uint64_t size) {
  return copy_range_in_pieces_at(source, offset, target, at, size);
}

int close_file(File file) { return CloseHandle(handle_of(file)) ? 0 : last_error(); }

Directory current_directory() { return Directory{-1, ""}; }

namespace {

// `C:` and `C:dir` name the current directory of drive C and a folder in
// it, as every program takes them; joined to a name as `C:\`, they would
// name the drive's root instead. The full path keeps their meaning.
std::string without_drive_relative(const char* path) {
  std::string given = path;
  bool drive_relative = given.size() >= 2 && given[1] == ':' &&
                        (given.size() == 2 || (given[2] != '\\' && given[2] != '/'));
  if (!drive_relative) return given;
  std::wstring wide = wide_path(given);
  std::wstring full(32768, L'\0');
  DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return given;
  return narrow_name(full.c_str());
}

} // namespace

int open_directory(const char* path, Directory* directory) {
  // The target itself may be a link or junction the user chose: followed.
  std::string joined = without_drive_relative(path);
  HANDLE handle = CreateFileW(wide_path(joined).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  *directory = Directory{reinterpret_cast<std::intptr_t>(handle), joined};
  return 0;
}

LevelsOpened open_beneath(const Directory& root, const std::vector<std::string>& levels, bool make,
                          Directory* directory) {
  // Level by level, each opened as itself (a reparse point is not followed)
  // and held open without delete sharing, so that no level on the way can be
  // renamed, removed or swapped for a link until the member is written.
  LevelsOpened result;
  Directory opened{-1, root.path};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    result.failed_level = i;
    std::string path = opened.path + levels[i];
    if (make && !CreateDirectoryW(wide_path(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      result.error = last_error();
      return result;
    }
    HANDLE handle = CreateFileW(wide_path(path).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      result.error = last_error();
      return result;
    }
    opened.held.push_back(reinterpret_cast<std::intptr_t>(handle));
    if (facts_of_handle(handle).kind != FileKind::Directory) {
      result.outcome = LevelOutcome::NotADirectory;
      return result;
    }
    opened.path = path + '\\';
  }
  *directory = std::move(opened);
  result.outcome = LevelOutcome::Opened;
  return result;
}

void close_directory(Directory& directory) {
  for (std::intptr_t handle : directory.held)
    CloseHandle(reinterpret_cast<HANDLE>(handle));
  directory.held.clear();
  if (directory.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(directory.handle));
  directory.handle = -1;
}

NewFile create_new_file(const Directory& directory, const char* name, unsigned) {
  NewFile made;
  std::string path = directory.path + name;
  HANDLE handle = open_for_output(path.c_str(), CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    made.error = last_error();
    // A directory at the name is refused as "access denied".
    made.exists = made.error == ERROR_FILE_EXISTS || made.error == ERROR_ALREADY_EXISTS ||
                  (made.error == ERROR_ACCESS_DENIED &&
                   GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES);
    return made;
  }
  made.file.handle = reinterpret_cast<std::intptr_t>(handle);
  return made;
}

// Windows has no resolution beneath a handle: always level by level.
bool create_new_file_beneath(const Directory&, const std::string&, unsigned, File*) {
  return false;
}

Examined examine(const Directory& directory, const char* name) {
  // Opened for output as itself, never following a link; a device name
  // never gets here, the name rules refuse them all, and a directory is
  // refused with "access denied".
  Examined examined;
  std::string path = directory.path + name;
  // A read-only file is refused as Windows refuses its writers; the
  // attribute is looked at first, since an administrator's open for
  // writing (or Wine's, as root) would not be refused.
  if (is_read_only_file(wide_path(path))) {
    examined.facts.error = ERROR_ACCESS_DENIED;
    return examined;
  }
  HANDLE handle = open_for_output(path.c_str(), OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    examined.facts.error = last_error();
    if (examined.facts.error == ERROR_ACCESS_DENIED) examined.facts = FileFacts{};
    return examined;
  }
  examined.handle = reinterpret_cast<std::intptr_t>(handle);
  if (GetFileType(handle) == FILE_TYPE_DISK) examined.facts = facts_of_handle(handle);
  return examined;
}

int reopen_for_writing(Examined& examined, const Directory&, const char*, File* file) {
  // The examined handle is open for writing already.
  file->handle = examined.handle;
  examined.handle = -1;
  return 0;
}

void release(Examined& examined) {
  if (examined.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(examined.handle));
  examined.handle = -1;
}

int truncate_file(File file) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN)) return last_error();
  return SetEndOfFile(handle_of(file)) ? 0 : last_error();
}

int remove_file(const Directory& directory, const char* name) {
  return DeleteFileW(wide_path(directory.path + name).c_str()) ? 0 : last_error();
}

int list_names_in(const Directory& directory, std::vector<std::string>* names) {
  std::string path = directory.path.empty() ? "." : directory.path;
  if (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  std::vector<DirectoryEntry> entries;
  int error = list_directory(path.c_str(), &entries);
  for (DirectoryEntry& entry : entries)
    names->push_back(std::move(entry.name));
  return error;
}

FileFacts describe_directory(const Directory& directory) {
  // The handle it is held by: its own, or its last level's.
  std::intptr_t held = directory.handle != -1   ? directory.handle
                       : directory.held.empty() ? -1
                                                : directory.held.back();
  if (held != -1) return facts_of_handle(reinterpret_cast<HANDLE>(held));
  std::string path = directory.path.empty() ? "." : directory.path;
  HANDLE handle = CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FileFacts facts;
    facts.error = last_error();
    return facts;
  }
  FileFacts facts = facts_of_handle(handle);
  CloseHandle(handle);
  return facts;
}

void discard_partial_file(const Directory&, const char*, File file) {
  // Removed through the handle, so that the name cannot have changed hands;
  // where that is refused, the file is at least emptied.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    truncate_file(file);
  }
  CloseHandle(handle_of(file));
}

void empty_and_close(File file) {
  truncate_file(file);
  CloseHandle(handle_of(file));
}

// Windows has no unnamed files: the caller makes a hidden name.
NewFile create_unnamed_file(const Directory&, unsigned) {
  NewFile made;
  made.error = ERROR_NOT_SUPPORTED;
  return made;
}

int link_unnamed_file(File, const Directory&, const char*) { return ERROR_NOT_SUPPORTED; }

int rename_in(const Directory& directory, const char* from, const char* to, bool replace) {
  DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  std::wstring target = wide_path(directory.path + to);
  // A read-only file is not replaced, and a file replaced leaves its
  // attributes (hidden, system, archive) to the new one.
  if (replace && is_read_only_file(target)) return ERROR_ACCESS_DENIED;
  DWORD kept = replace ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (!MoveFileExW(wide_path(directory.path + from).c_str(), target.c_str(), flags)) {
    return last_error();
  }
  constexpr DWORD carried =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (kept != INVALID_FILE_ATTRIBUTES && (kept & carried) != 0) {
    DWORD now = GetFileAttributesW(target.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target.c_str(), now | (kept & carried));
  }
  return 0;
}

int make_private_directory(const Directory& directory, const char* name) {
  return CreateDirectoryW(wide_path(directory.path + name).c_str(), nullptr) ? 0 : last_error();
}

// Windows directories carry no permission bits of this kind, and no umask.
int set_directory_permissions(const Directory&, unsigned) { return 0; }

unsigned less_umask(unsigned mode) { return mode; }

// Only what a run makes beside a new directory is ever removed as a tree,
// and Windows runs make nothing there.
int remove_tree(const Directory&, const char*) { return ERROR_CALL_NOT_IMPLEMENTED; }

// A link is replaced as a file on Windows, where archives are seldom
// reached through one.
std::string link_target(const std::string& path) { return path; }

bool names_nothing(int host_error) {
  return host_error == ERROR_FILE_NOT_FOUND || host_error == ERROR_PATH_NOT_FOUND;
}

bool names_something(int host_error) {
  return host_error == ERROR_FILE_EXISTS || host_error == ERROR_ALREADY_EXISTS;
}

bool out_of_handles(int host_error) { return host_error == ERROR_TOO_MANY_OPEN_FILES; }

// Handles are limited only by memory.
std::size_t open_files_limit() { return 1u << 20; }

int sync_file(File file) { return FlushFileBuffers(handle_of(file)) ? 0 : last_error(); }

// NTFS journals its directories itself; MOVEFILE_WRITE_THROUGH waits for it.
int sync_directory(const Directory&) { return 0; }

// Windows files carry no permission bits of this kind.
int set_permissions(File, unsigned) { return 0; }

// Nor owners of this kind: a new file's ACL comes from its directory.
int set_owner(File, std::uint32_t, std::uint32_t) { return 0; }

namespace {

// The full path of `name` in `directory` as every process spells it: the
// directory as the file system names it (links, junctions and short names
// resolved), letters in upper case as the file system compares them.
std::wstring edited_path(const Directory& directory, const char* name) {
  std::wstring folder = directory.path.empty() ? L"." : wide_path(directory.path);
  std::wstring full;
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    std::wstring buffer(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(
        handle, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length > 0 && length < buffer.size()) full.assign(buffer.data(), length);
    CloseHandle(handle);
  }
  if (full.empty()) {
    std::wstring buffer(32768, L'\0');
    DWORD length =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length > 0 && length < buffer.size()) full.assign(buffer.data(), length);
  }
  if (full.empty() || (full.back() != L'\\' && full.back() != L'/')) full += L'\\';
  full += wide_path(name);
  CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return full;
}

// A mutex's name for the path: a hash of it, since a path may be longer
// than a name, and holds backslashes that a name may not.
std::wstring mutex_name(const std::wstring& path) {
  std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
  for (wchar_t c : path) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 0x100000001b3u;
  }
  std::wstring name = L"qdv-edit-";
  for (int shift = 60; shift >= 0; shift -= 4)
    name += L"0123456789abcdef"[(hash >> shift) & 0xf];
  return name;
}

} // namespace

LockResult lock_for_editing(const Directory& directory, const char* name, bool wait,
                            EditLock* lock) {
  // Global: edits from every session of the machine, where the user may.
  std::wstring mutex = mutex_name(edited_path(directory, name));
  HANDLE handle = CreateMutexW(nullptr, FALSE, (L"Global\\" + mutex).c_str());
  if (handle == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = CreateMutexW(nullptr, FALSE, (L"Local\\" + mutex).c_str());
  }
  if (handle == nullptr) return {LockOutcome::Failed, last_error()};
  for (;;) {
    // In slices: the console's interrupt comes on a thread of its own and
    // ends no wait.
    if (interrupt_requested()) {
      CloseHandle(handle);
      return {LockOutcome::Interrupted, 0};
    }
    DWORD waited = WaitForSingleObject(handle, wait ? 100 : 0);
    // Abandoned: its holder ended without letting go, and it is this one's.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      lock->handle = reinterpret_cast<std::intptr_t>(handle);
      return {LockOutcome::Taken, 0};
    }
    if (waited == WAIT_TIMEOUT && wait) continue;
    int error = waited == WAIT_TIMEOUT ? 0 : last_error();
    CloseHandle(handle);
    return {waited == WAIT_TIMEOUT ? LockOutcome::Busy : LockOutcome::Failed, error};
  }
}

void unlock_editing(EditLock& lock) {
  if (lock.handle == -1) return;
  HANDLE handle = reinterpret_cast<HANDLE>(lock.handle);
  ReleaseMutex(handle);
  CloseHandle(handle);
  lock.handle = -1;
}

} // namespace qdv::platform
