#pragma once

// The few things of the host that the library's results carry: an open file,
// what makes two names one file, a directory held open, and the host's words
// for one of its error codes. Plain data; the host's code fills them.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qdv {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
struct File {
  std::intptr_t handle = -1;
};

// What makes two names the same file (device and inode, or volume and index).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A directory that files are made in: the current directory, a target
// directory, or a level beneath one. On Windows the levels on the way stay
// open, so that none can be renamed or replaced while it is used. It closes
// itself.
struct Directory {
  std::intptr_t handle = -1;
  std::string path; // Windows: the path the names are joined to, ending in a separator
  std::vector<std::intptr_t> held;

  Directory() = default;
  Directory(std::intptr_t handle_, std::string path_) : handle(handle_), path(std::move(path_)) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  Directory(Directory&& other) noexcept { swap(other); }
  Directory& operator=(Directory&& other) noexcept {
    swap(other);
    return *this;
  }
  ~Directory();

private:
  void swap(Directory& other) noexcept {
    std::swap(handle, other.handle);
    std::swap(path, other.path);
    std::swap(held, other.held);
  }
};

// The host's words for one of its error codes (errno, or GetLastError()).
std::string describe_host_error(int code);

#ifdef _WIN32
inline constexpr bool host_is_windows = true;
#else
inline constexpr bool host_is_windows = false;
#endif

// What joins a folder's path and a name within it, as the host writes it.
inline constexpr char host_separator = host_is_windows ? '\\' : '/';

// `name` in the folder at `directory`, as the host is given it. A drive
// alone (`C:`: on Windows that drive's current folder, not its root) takes
// the name with no separator, which would make it the root's.
inline void join_path(const std::string& directory, const std::string& name, std::string* path) {
  bool drive_alone = host_is_windows && directory.size() == 2 && directory[1] == ':';
  path->assign(directory);
  if (!drive_alone) path->push_back(host_separator);
  path->append(name);
}

inline std::string joined_path(const std::string& directory, const std::string& name) {
  std::string path;
  join_path(directory, name, &path);
  return path;
}

} // namespace qdv
