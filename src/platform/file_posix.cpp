#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/file.h"

namespace platform {
namespace {

int descriptor(File file) { return static_cast<int>(file.handle); }

// Linux moves at most this much in one read() or write().
constexpr std::size_t max_transfer = 0x7ffff000;

}  // namespace

void prepare_process() { signal(SIGPIPE, SIG_IGN); }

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
  // No O_TRUNC yet: what stands at the name is checked before it is emptied.
  // O_NOFOLLOW refuses a symbolic link, O_NONBLOCK keeps a FIFO from waiting.
  int fd = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info;
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bool is_archive = plain && static_cast<std::uint64_t>(info.st_dev) == keep.device &&
                    static_cast<std::uint64_t>(info.st_ino) == keep.index;
  if (!plain || is_archive || ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

bool close_file(File file) { return close(descriptor(file)) == 0; }

void remove_file(const char* name) { unlink(name); }

bool host_refuses_file_name(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
}

}  // namespace platform
