#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/file.h"

namespace platform {
namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

// Linux moves at most this much in one read() or write().
constexpr std::size_t max_transfer = 0x7ffff000;

} // namespace

void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  // A redirected listing goes out in large blocks; on a terminal each line
  // still shows as it is printed.
  if (!isatty(STDOUT_FILENO)) {
    // glibc ignores the size unless it is given the buffer as well. A
    // listing's 64 KiB blocks then go straight through.
    static char buffer[std::size_t{64} << 10];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  }
}

bool open_regular_file(const char* path, File* file, FileIdentity* identity,
                       std::uint64_t* length) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // Linux opens a directory for reading, so its type is checked here.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file->handle = fd;
  identity->device = static_cast<std::uint64_t>(info.st_dev);
  identity->index = static_cast<std::uint64_t>(info.st_ino);
  *length = static_cast<std::uint64_t>(info.st_size);
  return true;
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

bool create_output_file(const char* name, const FileIdentity& keep, File* file) {
  // A name that is free is the common case: O_EXCL makes a new plain file or
  // fails, and never follows a link.
  int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    file->handle = fd;
    return true;
  }
  if (errno != EEXIST) return false;

  // Something stands at the name. No O_TRUNC yet: it is checked before it is
  // emptied. O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a FIFO from
  // waiting for a reader.
  fd = open(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bool is_archive = plain && static_cast<std::uint64_t>(info.st_dev) == keep.device &&
                    static_cast<std::uint64_t>(info.st_ino) == keep.index;
  if (!plain || is_archive || ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  // O_NONBLOCK means nothing to a plain file, so it may stay.
  file->handle = fd;
  return true;
}

bool write_all(File file, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (size > 0) {
    std::size_t want = size < max_transfer ? size : max_transfer;
    ssize_t put = write(descriptor(file), bytes, want);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

std::int64_t copy_range(File source, std::uint64_t offset, File target, std::uint64_t size) {
  // The kernel moves the bytes itself, with no buffer of ours in between.
  std::uint64_t done = 0;
  while (done < size) {
    std::uint64_t left = size - done;
    auto in = static_cast<off_t>(offset + done);
    ssize_t moved = copy_file_range(descriptor(source), &in, descriptor(target), nullptr,
                                    left < max_transfer ? left : max_transfer, 0);
    if (moved > 0) {
      done += static_cast<std::uint64_t>(moved);
      continue;
    }
    if (moved == 0) break; // the source ends here
    if (errno == EINTR) continue;
    // Kernels and file systems that cannot do it: copy through memory.
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
        errno == ETXTBSY) {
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
}

bool close_file(File file) { return close(descriptor(file)) == 0; }

void remove_file(const char* name) { unlink(name); }

bool host_refuses_file_name(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
}

} // namespace platform
