#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/interrupt_posix.h"

namespace qdv {

std::string describe_host_error(int code) { return std::strerror(code); }

Directory::~Directory() { platform::close_directory(*this); }

} // namespace qdv

namespace qdv::platform {
namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

int directory_descriptor(const Directory& directory) { return static_cast<int>(directory.handle); }

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Plain;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

FileFacts facts_from(const struct stat& info) {
  FileFacts facts;
  facts.kind = kind_of(info.st_mode);
  facts.identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  facts.length = static_cast<std::uint64_t>(info.st_size);
  facts.permissions = static_cast<unsigned>(info.st_mode & 07777);
  facts.owner = static_cast<std::uint32_t>(info.st_uid);
  facts.group = static_cast<std::uint32_t>(info.st_gid);
  facts.links = static_cast<std::uint32_t>(info.st_nlink);
  facts.set_id = (info.st_mode & (S_ISUID | S_ISGID)) != 0;
  facts.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return facts;
}

FileFacts failed_facts() {
  FileFacts facts;
  facts.error = errno;
  return facts;
}

// The facts of the open `fd`; when none can be learnt, `fd` is closed.
bool learn_facts(int fd, FileFacts* facts) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *facts = failed_facts();
    close(fd);
    return false;
  }
  *facts = facts_from(info);
  return true;
}

// A kernel copy call moves at most this much, so that an interrupt is seen
// within a fraction of a second even in a member of gigabytes.
constexpr std::uint64_t copy_call_limit = std::uint64_t{64} << 20;

// Linux moves at most this much in one read() or write().
constexpr std::size_t max_transfer = 0x7ffff000;

// `path` from `directory`, or from the current directory with AT_FDCWD.
OpenedFile open_at(int directory, const char* path) {
  OpenedFile opened;
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  int fd = openat(directory, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    opened.facts = failed_facts();
    return opened;
  }
  if (!learn_facts(fd, &opened.facts)) return opened;
  // Linux opens a directory for reading, so its type is checked here.
  if (opened.facts.kind != FileKind::Plain) {
    close(fd);
    return opened;
  }
  // O_NONBLOCK means nothing to a plain file, so it may stay.
  opened.file.handle = fd;
  return opened;
}

} // namespace

File standard_output() { return File{STDOUT_FILENO}; }

File standard_error() { return File{STDERR_FILENO}; }

bool is_terminal(File file) { return isatty(descriptor(file)) == 1; }

void write_standard_error(const void* text, std::size_t size) {
  std::fwrite(text, 1, size, stderr);
  std::fflush(stderr);
}

int terminal_columns(File file, unsigned* columns) {
  winsize size{};
  if (ioctl(descriptor(file), TIOCGWINSZ, &size) != 0) return errno;
  *columns = size.ws_col;
  return 0;
}

bool reader_went_away(int host_error) { return host_error == EPIPE; }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

bool process_ended(unsigned long id) {
  // 0 and numbers past pid_t would name a group of processes, or none.
  if (id == 0 || id > static_cast<unsigned long>(INT_MAX)) return false;
  // EPERM: it runs, as another user.
  return kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
}

unsigned usable_processors() {
#ifdef CPU_COUNT
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&usable));
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

FileFacts facts_of(File file) {
  struct stat info;
  if (fstat(descriptor(file), &info) != 0) return failed_facts();
  return facts_from(info);
}

OpenedFile open_for_reading(const char* path) { return open_at(AT_FDCWD, path); }

OpenedFile open_for_reading_in(const Directory& directory, const char* name) {
  return open_at(directory_descriptor(directory), name);
}

namespace {

int open_unexamined_at(int directory, const char* path, File* file) {
  // O_NONBLOCK: a FIFO put in the file's place must not wait for a writer.
  int fd = openat(directory, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  file->handle = fd;
  return 0;
}

} // namespace

int open_unexamined(const char* path, File* file) {
  return open_unexamined_at(AT_FDCWD, path, file);
}

int open_unexamined_in(const Directory& directory, const char* name, File* file) {
  return open_unexamined_at(directory_descriptor(directory), name, file);
}

FileFacts describe_in(const Directory& directory, const char* name) {
  struct stat info;
  if (fstatat(directory_descriptor(directory), name, &info, 0) != 0) return failed_facts();
  return facts_from(info);
}

FileFacts describe_path(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return failed_facts();
  return facts_from(info);
}

std::int64_t read_once_at(File file, std::uint64_t offset, void* buffer, std::size_t size) {
  if (size > max_transfer) size = max_transfer;
  for (;;) {
    ssize_t got = pread(descriptor(file), buffer, size, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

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

// Writes all `size` bytes; a write the host cuts short by a signal is
// carried on unless `interrupted()` says the run must stop.
int write_all_unless(File file, const void* buffer, std::size_t size, bool (*interrupted)()) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    ssize_t put = write(descriptor(file), bytes, want);
    if (put < 0) {
      if (errno == EINTR && !interrupted()) continue;
      return errno;
    }
    if (put == 0) return EIO;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

bool interrupted_twice() { return interrupts_at_output() >= 2; }

} // namespace

int write_all(File file, const void* buffer, std::size_t size) {
  // A write blocked on a pipe that nobody reads ends with the interrupt.
  return write_all_unless(file, buffer, size, interrupt_requested);
}

int write_output(File file, const void* buffer, std::size_t size) {
  // Once asked twice, not even begun: it might wait on a reader for good.
  if (interrupted_twice()) return EINTR;
  return write_all_unless(file, buffer, size, interrupted_twice);
}

namespace {

// To the current position of `target`, or to `*at` where `at` is given.
Moved kernel_copy(File source, std::uint64_t offset, File target, const std::uint64_t* at,
                  std::uint64_t size) {
#if QDV_HAVE_COPY_FILE_RANGE
  // The kernel moves the bytes itself, with no buffer of ours in between.
  Moved moved;
  while (moved.bytes < size && !interrupt_requested()) {
    std::uint64_t left = size - moved.bytes;
    auto in = static_cast<off_t>(offset + moved.bytes);
    auto out = static_cast<off_t>(at == nullptr ? 0 : *at + moved.bytes);
    ssize_t step =
        copy_file_range(descriptor(source), &in, descriptor(target), at == nullptr ? nullptr : &out,
                        left < copy_call_limit ? left : copy_call_limit, 0);
    if (step > 0) {
      moved.bytes += static_cast<std::uint64_t>(step);
      continue;
    }
    if (step < 0 && errno == EINTR) continue;
    // Some file systems answer 0 where they mean "not supported", and
    // kernels, file systems and outputs that cannot take it (a pipe, a file
    // opened for appending) say so: either way the rest goes through memory,
    // whose read tells the true end of the file.
    bool unsupported = step == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EBADF || errno == EOPNOTSUPP || errno == ETXTBSY;
    if (unsupported) {
      Moved rest = at == nullptr ? copy_range_in_pieces(source, offset + moved.bytes, target, left)
                                 : copy_range_in_pieces_at(source, offset + moved.bytes, target,
                                                           *at + moved.bytes, left);
      rest.bytes += moved.bytes;
      return rest;
    }
    int error = errno;
    // An error of the source would show in read_at too; asking it tells
    // a short archive from a failing output.
    unsigned char probe;
    if (read_at(source, offset + moved.bytes, &probe, 1) >= 0) moved.write_error = error;
    break;
  }
  return moved;
#else
  return at == nullptr ? copy_range_in_pieces(source, offset, target, size)
                       : copy_range_in_pieces_at(source, offset, target, *at, size);
#endif
}

} // namespace

Moved copy_range(File source, std::uint64_t offset, File target, std::uint64_t size) {
  return kernel_copy(source, offset, target, nullptr, size);
}

Moved copy_range_at(File source, std::uint64_t offset, File target, std::uint64_t at,
                    std::uint64_t size) {
  return kernel_copy(source, offset, target, &at, size);
}

int write_all_at(File file, std::uint64_t at, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    ssize_t put = pwrite(descriptor(file), bytes, want, static_cast<off_t>(at));
    if (put < 0) {
      if (errno == EINTR && !interrupt_requested()) continue;
      return errno;
    }
    if (put == 0) return EIO;
    bytes += put;
    at += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int close_file(File file) { return close(descriptor(file)) == 0 ? 0 : errno; }

Directory current_directory() { return Directory{AT_FDCWD, ""}; }

int open_directory(const char* path, Directory* directory) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *directory = Directory{fd, path};
  return 0;
}

LevelsOpened open_beneath(const Directory& root, const std::vector<std::string>& levels, bool make,
                          Directory* directory) {
  int start = directory_descriptor(root);
  LevelsOpened result;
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
      *directory = Directory{fd, ""};
      result.outcome = LevelOutcome::Opened;
      return result;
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
    result.error = errno;
    return result;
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
      result.error = errno;
      close(current);
      result.failed_level = i;
      result.outcome = result.error == ENOTDIR || result.error == ELOOP
                           ? LevelOutcome::NotADirectory
                           : LevelOutcome::HostError;
      return result;
    }
    close(current);
    current = next;
  }
  *directory = Directory{current, ""};
  result.outcome = LevelOutcome::Opened;
  return result;
}

void close_directory(Directory& directory) {
  if (directory.handle >= 0) close(directory_descriptor(directory));
  directory.handle = -1;
}

NewFile create_new_file(const Directory& directory, const char* name, unsigned mode) {
  NewFile made;
  // O_EXCL never follows a link and never opens what already stands there.
  int fd = openat(directory_descriptor(directory), name,
                  O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  if (fd < 0) {
    made.error = errno;
    made.exists = errno == EEXIST;
    return made;
  }
  made.file.handle = fd;
  return made;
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

Examined examine(const Directory& directory, const char* name) {
  Examined examined;
  // A symbolic link is examined itself, not followed; O_PATH opens nothing
  // for reading or writing, so a FIFO or device is never woken.
#ifdef O_PATH
  int fd = openat(directory_descriptor(directory), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
  int fd = openat(directory_descriptor(directory), name,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
#endif
  if (fd < 0) {
    examined.facts = failed_facts();
    // O_NOFOLLOW's answer for a link, which is no failure here.
    if (examined.facts.error == ELOOP) {
      examined.facts = FileFacts{};
      examined.facts.kind = FileKind::Link;
    }
    return examined;
  }
  if (learn_facts(fd, &examined.facts)) examined.handle = fd;
  return examined;
}

int reopen_for_writing(Examined& examined, const Directory& directory, const char* name,
                       File* file) {
  int fd = -1;
#ifdef O_PATH
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(examined.handle));
  fd = open(self, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT)
#endif
  {
    // Without /proc: by name, then made sure it is still the file examined.
    // O_NONBLOCK keeps a FIFO swapped in meanwhile from waiting for a reader.
    fd = openat(directory_descriptor(directory), name,
                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    FileFacts now = fd >= 0 ? facts_of(File{fd}) : FileFacts{};
    if (fd >= 0 && (now.error != 0 || now.kind != FileKind::Plain ||
                    !(now.identity == examined.facts.identity))) {
      close(fd);
      fd = -1;
      errno = EAGAIN;
    }
  }
  int error = fd < 0 ? errno : 0;
  release(examined);
  if (fd >= 0) file->handle = fd;
  return error;
}

void release(Examined& examined) {
  if (examined.handle >= 0) close(static_cast<int>(examined.handle));
  examined.handle = -1;
}

int truncate_file(File file) { return ftruncate(descriptor(file), 0) == 0 ? 0 : errno; }

int remove_file(const Directory& directory, const char* name) {
  return unlinkat(directory_descriptor(directory), name, 0) == 0 ? 0 : errno;
}

namespace {

// Calls `visit(listing, entry)` for each entry of the directory open as
// `fd` but `.` and `..`, and closes it. Returns the first error: the
// listing's, or one `visit` returned (the listing goes on).
template <typename Visit> int each_entry(int fd, Visit visit) {
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    int error = errno;
    close(fd);
    return error;
  }
  int first = 0;
  while (true) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      if (first == 0) first = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    int error = visit(listing, entry);
    if (first == 0) first = error;
  }
  closedir(listing);
  return first;
}

} // namespace

int list_names_in(const Directory& directory, std::vector<std::string>* names) {
  int fd = openat(directory_descriptor(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  return each_entry(fd, [&](DIR*, const dirent* entry) {
    names->push_back(entry->d_name);
    return 0;
  });
}

FileFacts describe_directory(const Directory& directory) { return describe_in(directory, "."); }

void discard_partial_file(const Directory& directory, const char* name, File file) {
  // Removed while still open, so that the name cannot have changed hands;
  // where the directory will not let go of it (append-only, read-only after
  // an error) the file is at least emptied.
  if (remove_file(directory, name) != 0) truncate_file(file);
  close(descriptor(file));
}

void empty_and_close(File file) {
  // Nothing more the host allows if this fails; the caller reports the
  // member anyway.
  truncate_file(file);
  close(descriptor(file));
}

NewFile create_unnamed_file(const Directory& directory, unsigned mode) {
  NewFile made;
#ifdef O_TMPFILE
  int fd = openat(directory_descriptor(directory), ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd >= 0) {
    made.file.handle = fd;
    return made;
  }
  made.error = errno;
#else
  (void)directory;
  (void)mode;
  made.error = EOPNOTSUPP;
#endif
  return made;
}

int link_unnamed_file(File file, const Directory& directory, const char* name) {
#ifdef AT_EMPTY_PATH
  // The descriptor itself, which recent kernels allow anyone for a file made
  // unnamed; a few microseconds a member cheaper than the path through /proc.
  if (linkat(descriptor(file), "", directory_descriptor(directory), name, AT_EMPTY_PATH) == 0) {
    return 0;
  }
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
#endif
  // Through /proc, which older kernels allow without privilege.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor(file));
  return linkat(AT_FDCWD, self, directory_descriptor(directory), name, AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

int rename_in(const Directory& directory, const char* from, const char* to, bool replace) {
  int fd = directory_descriptor(directory);
  if (replace) return renameat(fd, from, fd, to) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
  if (renameat2(fd, from, fd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // Without the kernel's own: a second link, which fails on any name taken,
  // and the first one gone.
  if (linkat(fd, from, fd, to, 0) == 0) {
    unlinkat(fd, from, 0);
    return 0;
  }
  int error = errno;
  struct stat info;
  if (error != EPERM || fstatat(fd, from, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return error;
  }
  // A directory has no second link: a plain rename once the name is seen
  // free. One that names a file or a link fails; only an empty directory
  // made at the name in between would be replaced.
  if (fstatat(fd, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(fd, from, fd, to) == 0 ? 0 : errno;
}

int make_private_directory(const Directory& directory, const char* name) {
  return mkdirat(directory_descriptor(directory), name, 0700) == 0 ? 0 : errno;
}

int set_directory_permissions(const Directory& directory, unsigned mode) {
  return fchmod(directory_descriptor(directory), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

unsigned less_umask(unsigned mode) {
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~static_cast<unsigned>(mask);
}

namespace {

// Empties the directory open as `fd` and closes it; the first error.
int empty_directory(int fd) {
  return each_entry(fd, [](DIR* listing, const dirent* entry) {
    const char* name = entry->d_name;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info;
      directory =
          fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    }
    if (!directory) return unlinkat(dirfd(listing), name, 0) == 0 ? 0 : errno;
    int inner = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = inner < 0 ? errno : empty_directory(inner);
    if (unlinkat(dirfd(listing), name, AT_REMOVEDIR) != 0 && error == 0) error = errno;
    return error;
  });
}

} // namespace

int remove_tree(const Directory& directory, const char* name) {
  int parent = directory_descriptor(directory);
  if (unlinkat(parent, name, 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = empty_directory(fd);
  if (unlinkat(parent, name, AT_REMOVEDIR) != 0 && error == 0) error = errno;
  return error;
}

std::string link_target(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target = resolved;
  std::free(resolved);
  return target;
}

bool names_nothing(int host_error) { return host_error == ENOENT; }

bool names_something(int host_error) { return host_error == EEXIST; }

bool out_of_handles(int host_error) { return host_error == EMFILE || host_error == ENFILE; }

std::size_t open_files_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

int sync_file(File file) { return fsync(descriptor(file)) == 0 ? 0 : errno; }

int sync_directory(const Directory& directory) {
  int fd = directory_descriptor(directory);
  int opened = fd == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : fd;
  if (opened < 0) return errno;
  int error = fsync(opened) == 0 ? 0 : errno;
  // Some file systems cannot sync a directory and say so; nothing is lost.
  if (error == EINVAL || error == EROFS) error = 0;
  if (opened != fd) close(opened);
  return error;
}

int set_permissions(File file, unsigned mode) {
  return fchmod(descriptor(file), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int set_owner(File file, std::uint32_t owner, std::uint32_t group) {
  if (fchown(descriptor(file), static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0) return 0;
  // Anyone but root may give a file no other owner, but a group of their
  // own; an owner or group unknown to this user namespace is EINVAL.
  if (errno == EPERM &&
      fchown(descriptor(file), static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0) {
    return 0;
  }
  return errno == EPERM || errno == EINVAL ? 0 : errno;
}

namespace {

// What an edit's lock is taken on: the plain file the name leads to, or
// the directory while it leads to none that opens.
struct LockTarget {
  int fd = -1;
  bool on_directory = false;
  FileIdentity identity;
  int error = 0;
};

LockTarget lock_target(const Directory& directory, const char* name) {
  LockTarget target;
  int at = directory_descriptor(directory);
  // Only a plain file is opened: opening a device or a FIFO can do things.
  // O_NONBLOCK: one swapped in meanwhile must not wait for a writer.
  struct stat info;
  int fd = fstatat(at, name, &info, 0) == 0 && S_ISREG(info.st_mode)
               ? openat(at, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
               : -1;
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    target.fd = fd;
    target.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    return target;
  }
  if (fd >= 0) close(fd);
  // A description of its own, so that letting go of the lock is ours alone.
  target.fd = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  target.on_directory = true;
  if (target.fd < 0) target.error = errno;
  return target;
}

// Whether the name still leads where the lock was taken: a rename over it
// while this process waited gave it to a file that the lock does not hold.
// Learnt from the name's facts, with nothing opened where nothing changed.
bool still_locked_target(const Directory& directory, const char* name, const LockTarget& held) {
  struct stat info;
  bool plain =
      fstatat(directory_descriptor(directory), name, &info, 0) == 0 && S_ISREG(info.st_mode);
  if (!held.on_directory) {
    return plain && FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                 static_cast<std::uint64_t>(info.st_ino)} == held.identity;
  }
  if (!plain) return true;
  // A plain file there now, or one that would not open before (and so
  // still will not): the lock goes to it only if it opens.
  LockTarget now = lock_target(directory, name);
  if (now.fd >= 0) close(now.fd);
  return now.on_directory;
}

} // namespace

LockResult lock_for_editing(const Directory& directory, const char* name, bool wait,
                            EditLock* lock) {
  for (;;) {
    if (interrupt_requested()) return {LockOutcome::Interrupted, 0};
    LockTarget target = lock_target(directory, name);
    // A directory this user may write in but not read takes no lock; the
    // edit goes on, as where the file system keeps none.
    if (target.error == EACCES) return {LockOutcome::Unsupported, target.error};
    if (target.error != 0) return {LockOutcome::Failed, target.error};
    // flock(), not fcntl(): a lock of the open file itself, which closing
    // another descriptor of the same file (the archive read) keeps.
    int taken = 0;
    while ((taken = flock(target.fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR &&
           !interrupt_requested()) {
    }
    if (taken != 0) {
      int error = errno;
      close(target.fd);
      if (error == EWOULDBLOCK) return {LockOutcome::Busy, 0};
      if (error == EINTR) return {LockOutcome::Interrupted, 0};
      if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
        return {LockOutcome::Unsupported, error};
      }
      return {LockOutcome::Failed, error};
    }
    if (still_locked_target(directory, name, target)) {
      lock->handle = target.fd;
      return {LockOutcome::Taken, 0};
    }
    close(target.fd); // and with it the lock; then the file that has the name now
  }
}

void unlock_editing(EditLock& lock) {
  if (lock.handle < 0) return;
  close(static_cast<int>(lock.handle));
  lock.handle = -1;
}

} // namespace qdv::platform
