// Reading from start to end on POSIX hosts: a list of names from a file, a
// FIFO or standard input.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.h"

namespace qdv::platform {

int open_sequential(const char* path, File* file) {
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  file->handle = fd;
  return 0;
}

File standard_input() { return File{STDIN_FILENO}; }

std::int64_t read_next(File file, void* buffer, std::size_t size, int* error) {
  for (;;) {
    ssize_t got = read(static_cast<int>(file.handle), buffer, size);
    if (got >= 0) return got;
    // A read blocked on a FIFO with a silent writer ends with the interrupt.
    if (errno != EINTR || interrupt_requested()) {
      *error = errno == EINTR ? 0 : errno;
      return -1;
    }
  }
}

} // namespace qdv::platform
