// Reading from start to end on POSIX hosts: a list of names from a file, a
// FIFO or standard input.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qdv/file.h"

namespace qdv::platform {

bool open_for_reading(const char* path, File* file, int* host_error) {
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *host_error = errno;
    return false;
  }
  file->handle = fd;
  return true;
}

File standard_input() { return File{STDIN_FILENO}; }

std::int64_t read_next(File file, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = read(static_cast<int>(file.handle), buffer, size);
    if (got >= 0) return got;
    // A read blocked on a FIFO with a silent writer ends with the interrupt.
    if (errno != EINTR || interrupt_requested()) return -1;
  }
}

} // namespace qdv::platform
