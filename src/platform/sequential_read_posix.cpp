// Reading from start to end on POSIX hosts: a list of names from a file, a
// FIFO or standard input.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.h"
#include "platform/interrupt_posix.h"

namespace qdv::platform {
namespace {

// Waits until `fd` has something to read (or its end, or a fault the read
// then reports), false when an interrupt came first. The interrupt signals
// are held off from the look at the flag until ppoll takes them again, so
// one that comes just before the wait ends it rather than being noted while
// the read blocks on a FIFO whose writer never writes again.
bool wait_readable(int fd) {
  sigset_t held = interrupt_signal_set();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &held, &previous);
  bool interrupted = interrupt_requested();
  while (!interrupted) {
    pollfd one{.fd = fd, .events = POLLIN, .revents = 0};
    int ready = ppoll(&one, 1, nullptr, &previous);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    interrupted = interrupt_requested();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return !interrupted;
}

} // namespace

int open_sequential(const char* path, File* file) {
  int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  file->handle = fd;
  return 0;
}

File standard_input() { return File{STDIN_FILENO}; }

std::int64_t read_next(File file, void* buffer, std::size_t size, int* error) {
  for (;;) {
    if (!wait_readable(static_cast<int>(file.handle))) {
      *error = 0;
      return -1;
    }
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
