// The host's file calls on Windows, through the ANSI API so that names pass
// as the bytes they are stored as.
#include <windows.h>

#include <string>

#include "qdv/file.h"

namespace qdv::platform {
namespace {

HANDLE handle_of(File file) { return reinterpret_cast<HANDLE>(file.handle); }

// ReadFile and WriteFile take a 32-bit count; stay well inside it.
constexpr std::size_t max_transfer = std::size_t{1} << 30;

OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

bool identify(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

// A file on a disk that is neither a directory nor a reparse point (a
// symbolic link or junction).
bool is_plain_file(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.index == b.index;
}

std::uint32_t link_count(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) ? info.nNumberOfLinks : 0;
}

HANDLE open_for_output(const char* name, DWORD disposition) {
  // DELETE, so that a failed write can remove the file through its handle.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target.
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

File standard_output() {
  return File{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE))};
}

bool is_terminal(File file) { return GetFileType(handle_of(file)) == FILE_TYPE_CHAR; }

bool plain_file_identity(File file, FileIdentity* identity) {
  return is_plain_file(handle_of(file)) && identify(handle_of(file), identity);
}

OpenOutcome open_regular_file(const char* path, File* file, FileIdentity* identity,
                              std::uint64_t* length, int* host_error) {
  // Shared with other readers and writers; a directory does not open without
  // backup semantics, and a pipe or device is refused by type.
  HANDLE handle =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A directory is refused with "access denied"; say what it is instead.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return OpenOutcome::NotPlainFile;
    }
    *host_error = static_cast<int>(error);
    return OpenOutcome::HostError;
  }
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return OpenOutcome::NotPlainFile;
  }
  if (!identify(handle, identity) || !GetFileSizeEx(handle, &size)) {
    *host_error = static_cast<int>(GetLastError());
    CloseHandle(handle);
    return OpenOutcome::HostError;
  }
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  *length = static_cast<std::uint64_t>(size.QuadPart);
  return OpenOutcome::Opened;
}

OpenOutcome describe_path(const char* path, FileIdentity* identity, std::uint64_t* length,
                          int* host_error) {
  File file;
  OpenOutcome outcome = open_regular_file(path, &file, identity, length, host_error);
  if (outcome == OpenOutcome::Opened) close_file(file);
  return outcome;
}

std::string describe_host_error(int code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
    words.pop_back();
  return words.empty() ? "error " + std::to_string(code) : words;
}

int last_host_error() { return static_cast<int>(GetLastError()); }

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

Directory current_directory() { return Directory{-1, "", {}}; }

bool open_directory(const char* path, Directory* directory, int* host_error) {
  // The target itself may be a link or junction the user chose: followed.
  HANDLE handle = CreateFileA(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *host_error = static_cast<int>(GetLastError());
    return false;
  }
  directory->handle = reinterpret_cast<std::intptr_t>(handle);
  directory->path = path;
  if (!directory->path.empty() && directory->path.back() != '\\' && directory->path.back() != '/') {
    directory->path += '\\';
  }
  return true;
}

LevelOutcome open_beneath(const Directory& root, const std::vector<std::string>& levels, bool make,
                          Directory* directory, std::size_t* failed_level, int* host_error) {
  // Level by level, each opened as itself (a reparse point is not followed)
  // and held open without delete sharing, so that no level on the way can be
  // renamed, removed or swapped for a link until the member is written.
  Directory opened{-1, root.path, {}};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::string path = opened.path + levels[i];
    if (make && !CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      *failed_level = i;
      *host_error = static_cast<int>(GetLastError());
      close_directory(opened);
      return LevelOutcome::HostError;
    }
    HANDLE handle = CreateFileA(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      *failed_level = i;
      *host_error = static_cast<int>(GetLastError());
      close_directory(opened);
      return LevelOutcome::HostError;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool is_directory = GetFileInformationByHandle(handle, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    opened.held.push_back(reinterpret_cast<std::intptr_t>(handle));
    if (!is_directory) {
      *failed_level = i;
      close_directory(opened);
      return LevelOutcome::NotADirectory;
    }
    opened.path = path + '\\';
  }
  *directory = std::move(opened);
  return LevelOutcome::Opened;
}

// Windows has no resolution beneath a handle: always level by level.
bool create_new_file_beneath(const Directory&, const std::string&, unsigned, File*) { return false; }

void empty_and_close(File file) {
  LARGE_INTEGER start{};
  if (SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN)) SetEndOfFile(handle_of(file));
  CloseHandle(handle_of(file));
}

void close_directory(Directory& directory) {
  for (std::intptr_t handle : directory.held)
    CloseHandle(reinterpret_cast<HANDLE>(handle));
  directory.held.clear();
  if (directory.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(directory.handle));
  directory.handle = -1;
}

CreateOutcome create_output_file_in(const Directory& directory, const char* name,
                                    const ProtectedFiles& keep, const CreateOptions& options,
                                    File* file, int* host_error) {
  std::string path = directory.path + name;
  // CREATE_NEW for a free name; what stands at the name is checked first.
  // A device name never gets here: the name rules refuse them all.
  HANDLE handle = open_for_output(path.c_str(), CREATE_NEW);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      *host_error = static_cast<int>(error);
      return error == ERROR_ACCESS_DENIED ? CreateOutcome::NotPlainFile : CreateOutcome::HostError;
    }
    if (options.keep_existing) return CreateOutcome::Exists;
    handle = open_for_output(path.c_str(), OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
      *host_error = static_cast<int>(GetLastError());
      return GetLastError() == ERROR_ACCESS_DENIED ? CreateOutcome::NotPlainFile
                                                   : CreateOutcome::HostError;
    }
    FileIdentity found;
    if (!is_plain_file(handle) || !identify(handle, &found)) {
      CloseHandle(handle);
      return CreateOutcome::NotPlainFile;
    }
    if (same_file(found, keep.archive) || (keep.has_output && same_file(found, keep.output))) {
      CloseHandle(handle);
      return CreateOutcome::Protected;
    }
    if (link_count(handle) > 1) {
      // Rewritten in place, a file with other links would change under its
      // other names too: it is replaced by a new file instead.
      CloseHandle(handle);
      if (!DeleteFileA(path.c_str())) {
        *host_error = static_cast<int>(GetLastError());
        return CreateOutcome::HostError;
      }
      handle = open_for_output(path.c_str(), CREATE_NEW);
      if (handle == INVALID_HANDLE_VALUE) {
        *host_error = static_cast<int>(GetLastError());
        return CreateOutcome::HostError;
      }
    } else if (!SetEndOfFile(handle)) {
      *host_error = static_cast<int>(GetLastError());
      CloseHandle(handle);
      return CreateOutcome::HostError;
    }
  }
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  return CreateOutcome::Created;
}

bool create_output_file(const char* name, const ProtectedFiles& keep, File* file) {
  int ignored = 0;
  return create_output_file_in(current_directory(), name, keep, CreateOptions{}, file, &ignored) ==
         CreateOutcome::Created;
}

void discard_partial_file(const Directory&, const char*, File file) {
  // Removed through the handle, so that the name cannot have changed hands;
  // where that is refused, the file is at least emptied.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN)) SetEndOfFile(handle_of(file));
  }
  CloseHandle(handle_of(file));
}

bool write_all(File file, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    DWORD put = 0;
    if (!WriteFile(handle_of(file), bytes, static_cast<DWORD>(want), &put, nullptr) || put == 0) {
      return false;
    }
    bytes += put;
    size -= put;
  }
  return true;
}

std::int64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t size) {
  return copy_range_in_pieces(source, offset, target, size);
}

bool close_file(File file) { return CloseHandle(handle_of(file)) != 0; }

bool create_temporary_beside(const char* target, File* file, std::string* path, int* host_error) {
  std::string where = target;
  std::size_t slash = where.find_last_of("\\/");
  std::string directory = slash == std::string::npos ? "" : where.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? where : where.substr(slash + 1);
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *path = directory + "." + base + "." + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(serial++);
    HANDLE handle = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file->handle = reinterpret_cast<std::intptr_t>(handle);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  *host_error = static_cast<int>(GetLastError());
  return false;
}

bool replace_file(const char* from, const char* to, int* host_error) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  *host_error = static_cast<int>(GetLastError());
  return false;
}

void remove_file(const Directory& directory, const char* name) {
  DeleteFileA((directory.path + name).c_str());
}

bool host_refuses_file_name(const std::string& name) { return windows_refuses_file_name(name); }

} // namespace qdv::platform
