#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#ifdef SYS_openat2
#define QDV_HAVE_OPENAT2 1
#endif
#endif
#ifndef QDV_HAVE_OPENAT2
#define QDV_HAVE_OPENAT2 0
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "qdv/file.h"

namespace qdv::platform {
namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.index == b.index;
}

bool is_protected(const FileIdentity& found, const ProtectedFiles& keep) {
  return same_file(found, keep.archive) || (keep.has_output && same_file(found, keep.output));
}

// A kernel copy call moves at most this much, so that an interrupt is seen
// within a fraction of a second even in a member of gigabytes.
constexpr std::uint64_t copy_call_limit = std::uint64_t{64} << 20;

// Linux moves at most this much in one read() or write().
constexpr std::size_t max_transfer = 0x7ffff000;

} // namespace

File standard_output() { return File{STDOUT_FILENO}; }

bool is_terminal(File file) { return isatty(descriptor(file)) == 1; }

bool plain_file_identity(File file, FileIdentity* identity) {
  struct stat info;
  if (fstat(descriptor(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  *identity = identity_of(info);
  return true;
}

OpenOutcome open_regular_file(const char* path, File* file, FileIdentity* identity,
                              std::uint64_t* length, int* host_error) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *host_error = errno;
    return OpenOutcome::HostError;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *host_error = errno;
    close(fd);
    return OpenOutcome::HostError;
  }
  // Linux opens a directory for reading, so its type is checked here.
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return OpenOutcome::NotPlainFile;
  }
  // O_NONBLOCK means nothing to a plain file, so it may stay.
  file->handle = fd;
  *identity = identity_of(info);
  *length = static_cast<std::uint64_t>(info.st_size);
  return OpenOutcome::Opened;
}

OpenOutcome describe_path(const char* path, FileIdentity* identity, std::uint64_t* length,
                          int* host_error) {
  struct stat info;
  if (stat(path, &info) != 0) {
    *host_error = errno;
    return OpenOutcome::HostError;
  }
  if (!S_ISREG(info.st_mode)) return OpenOutcome::NotPlainFile;
  *identity = identity_of(info);
  *length = static_cast<std::uint64_t>(info.st_size);
  return OpenOutcome::Opened;
}

std::string describe_host_error(int code) { return std::strerror(code); }

int last_host_error() { return errno; }

std::int64_t read_at(File file, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    std::size_t want = size - done < max_transfer ? size - done : max_transfer;
    ssize_t got = pread(descriptor(file), bytes + done, want, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

namespace {

// A new plain file at a free name: O_EXCL never follows a link and never
// opens what already stands there.
int create_new_file(int directory, const char* name, unsigned mode) {
  return openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                static_cast<mode_t>(mode));
}

// Opens for writing the plain file that `examined` (an O_PATH descriptor
// whose type has been checked) refers to, and no other.
int reopen_for_writing(int examined, int directory, const char* name, const struct stat& seen) {
#ifdef O_PATH
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", examined);
  int reopened = open(self, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (reopened >= 0 || errno != ENOENT) return reopened;
#else
  (void)examined;
#endif
  // Without /proc: by name, then made sure it is still the file examined.
  // O_NONBLOCK keeps a FIFO swapped in meanwhile from waiting for a reader.
  int fd = openat(directory, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat now;
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) ||
      !same_file(identity_of(now), identity_of(seen))) {
    close(fd);
    errno = EAGAIN;
    return -1;
  }
  return fd;
}

int directory_descriptor(const Directory& directory) {
  return static_cast<int>(directory.handle);
}

} // namespace

Directory current_directory() { return Directory{AT_FDCWD, "", {}}; }

bool open_directory(const char* path, Directory* directory, int* host_error) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *host_error = errno;
    return false;
  }
  directory->handle = fd;
  return true;
}

LevelOutcome open_beneath(const Directory& root, const std::vector<std::string>& levels, bool make,
                          Directory* directory, std::size_t* failed_level, int* host_error) {
  int start = directory_descriptor(root);
#if QDV_HAVE_OPENAT2
  // The common case in one call: every level already there. The kernel
  // refuses a symbolic link at any level and any way out of the root.
  if (!levels.empty()) {
    std::string path;
    for (const std::string& level : levels)
      path += (path.empty() ? "" : "/") + level;
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, start, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
      directory->handle = fd;
      return LevelOutcome::Opened;
    }
    // Anything else (a level missing, an old kernel) is settled level by
    // level, which also tells which level is at fault.
  }
#endif
  // Level by level from the root, each opened with O_NOFOLLOW beneath the
  // one before, so that a link at any level is refused, not followed.
  int current = start == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : fcntl(start, F_DUPFD_CLOEXEC, 0);
  if (current < 0) {
    *failed_level = 0;
    *host_error = errno;
    return LevelOutcome::HostError;
  }
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const char* level = levels[i].c_str();
    int next = openat(current, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make) {
      if (mkdirat(current, level, 0777) == 0 || errno == EEXIST) {
        next = openat(current, level, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
    }
    if (next < 0) {
      int error = errno;
      close(current);
      *failed_level = i;
      *host_error = error;
      return error == ENOTDIR || error == ELOOP ? LevelOutcome::NotADirectory : LevelOutcome::HostError;
    }
    close(current);
    current = next;
  }
  directory->handle = current;
  return LevelOutcome::Opened;
}

bool create_new_file_beneath(const Directory& root, const std::string& relative, unsigned mode,
                             File* file) {
#if QDV_HAVE_OPENAT2
  struct open_how how {};
  how.flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, directory_descriptor(root), relative.c_str(), &how, sizeof how);
  if (fd < 0) return false;
  file->handle = fd;
  return true;
#else
  (void)root;
  (void)relative;
  (void)mode;
  (void)file;
  return false;
#endif
}

void empty_and_close(File file) {
  if (ftruncate(descriptor(file), 0) != 0) {
    // Nothing more the host allows; the caller reports the member anyway.
  }
  close(descriptor(file));
}

void close_directory(Directory& directory) {
  if (directory.handle >= 0) close(directory_descriptor(directory));
  directory.handle = -1;
}

CreateOutcome create_output_file_in(const Directory& directory, const char* name,
                                    const ProtectedFiles& keep, const CreateOptions& options,
                                    File* file, int* host_error) {
  int dir = directory_descriptor(directory);
  // A name that is free is the common case.
  int fd = create_new_file(dir, name, options.mode);
  if (fd >= 0) {
    file->handle = fd;
    return CreateOutcome::Created;
  }
  *host_error = errno;
  if (errno != EEXIST) return CreateOutcome::HostError;
  if (options.keep_existing) return CreateOutcome::Exists;

  // Something stands at the name. Its type is learnt before anything opens
  // it for writing, so that a FIFO or a device is never opened that way; a
  // symbolic link is examined itself, not followed.
#ifdef O_PATH
  int examined = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
  int examined = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
#endif
  if (examined < 0) {
    *host_error = errno;
    return errno == ELOOP ? CreateOutcome::NotPlainFile : CreateOutcome::HostError;
  }
  struct stat info;
  if (fstat(examined, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(examined);
    return CreateOutcome::NotPlainFile;
  }
  if (is_protected(identity_of(info), keep)) {
    close(examined);
    return CreateOutcome::Protected;
  }
  // Rewritten in place, a file with other links would change under its other
  // names too, outside this directory; a set-ID program would keep its bits.
  // It is replaced by a new file instead.
  if (info.st_nlink > 1 || (info.st_mode & (S_ISUID | S_ISGID)) != 0) {
    close(examined);
    fd = unlinkat(dir, name, 0) == 0 ? create_new_file(dir, name, options.mode) : -1;
  } else {
    fd = reopen_for_writing(examined, dir, name, info);
    close(examined);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
      *host_error = errno;
      close(fd);
      return CreateOutcome::HostError;
    }
  }
  if (fd < 0) {
    *host_error = errno;
    return CreateOutcome::HostError;
  }
  file->handle = fd;
  return CreateOutcome::Created;
}

bool create_output_file(const char* name, const ProtectedFiles& keep, File* file) {
  int ignored = 0;
  return create_output_file_in(current_directory(), name, keep, CreateOptions{}, file, &ignored) ==
         CreateOutcome::Created;
}

void discard_partial_file(const Directory& directory, const char* name, File file) {
  // Removed while still open, so that the name cannot have changed hands;
  // where the directory will not let go of it (append-only, read-only after
  // an error) the file is at least emptied.
  if (unlinkat(directory_descriptor(directory), name, 0) != 0) {
    if (ftruncate(descriptor(file), 0) != 0) {
      // Nothing more the host allows; the caller reports the member anyway.
    }
  }
  close(descriptor(file));
}

bool write_all(File file, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    ssize_t put = write(descriptor(file), bytes, want);
    if (put < 0) {
      // A write blocked on a pipe that nobody reads ends with the interrupt.
      if (errno == EINTR && !interrupt_requested()) continue;
      return false;
    }
    if (put == 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::int64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t size) {
#if QDV_HAVE_COPY_FILE_RANGE
  // The kernel moves the bytes itself, with no buffer of ours in between.
  std::uint64_t done = 0;
  while (done < size && !interrupt_requested()) {
    std::uint64_t left = size - done;
    auto in = static_cast<off_t>(offset + done);
    ssize_t moved = copy_file_range(descriptor(source), &in, descriptor(target), nullptr,
                                    left < copy_call_limit ? left : copy_call_limit, 0);
    if (moved > 0) {
      done += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    // Some file systems answer 0 where they mean "not supported", and
    // kernels, file systems and outputs that cannot take it (a pipe, a file
    // opened for appending) say so: either way the rest goes through memory,
    // whose read tells the true end of the file.
    bool unsupported = moved == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EBADF ||
                       errno == EOPNOTSUPP || errno == ETXTBSY;
    if (unsupported) {
      std::int64_t rest = copy_range_in_pieces(source, offset + done, target, left);
      return rest < 0 ? -1 : static_cast<std::int64_t>(done) + rest;
    }
    // An error of the source would show in read_at too; asking it tells
    // a short archive from a failing output.
    unsigned char probe;
    if (read_at(source, offset + done, &probe, 1) < 0) break;
    return -1;
  }
  return static_cast<std::int64_t>(done);
#else
  return copy_range_in_pieces(source, offset, target, size);
#endif
}

bool close_file(File file) { return close(descriptor(file)) == 0; }

bool create_temporary_beside(const char* target, File* file, std::string* path, int* host_error) {
  std::string where = target;
  std::size_t slash = where.find_last_of('/');
  std::string directory = slash == std::string::npos ? "." : where.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? where : where.substr(slash + 1);
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%d-%u", static_cast<int>(getpid()), serial++);
    *path = (slash == std::string::npos ? "" : directory) + "." + base + suffix;
    int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      file->handle = fd;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *host_error = errno;
  return false;
}

bool replace_file(const char* from, const char* to, int* host_error) {
  if (rename(from, to) == 0) return true;
  *host_error = errno;
  return false;
}

void remove_file(const Directory& directory, const char* name) {
  unlinkat(directory_descriptor(directory), name, 0);
}

bool host_refuses_file_name(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
}

} // namespace qdv::platform
