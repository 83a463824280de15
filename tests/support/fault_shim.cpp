// A fault injector for the end-to-end tests, loaded into the tool with
// LD_PRELOAD. QDV_FAULT holds rules, separated by commas, each naming a call
// and what happens at it:
//
//   CALL[@FILE]:N[+]:ACTION[:ARGUMENT]
//
// CALL is pread, read (of a plain file), copy (a write, pwrite or
// copy_file_range into a plain file), close (of a plain file), fsync, linkat,
// renameat (or renameat2), open (of a name for reading, not a directory), create (an open
// that makes a new name, O_CREAT with O_EXCL), tmpfile (an open that makes
// an unnamed file, O_TMPFILE) or output (a write to standard output when
// that is a pipe or a terminal). With @FILE only calls on a file whose path
// ends in /FILE count (for a copy, the file read from or the one written
// to; for a link or a rename, the name it makes; a file made unnamed has
// none, even once linked), so that a fault strikes one file whichever
// worker gets to it. N
// counts those calls from 1, and the rule strikes at the Nth alone, or with
// N+ at the Nth and every one after. ACTION is
//   fail[:ERRNO]   the call fails (EIO unless given) and does nothing
//                  (a close still closes, as the kernel's does)
//   eof            a read delivers nothing, as at the end of the file
//   half           a read or copy moves half the bytes asked for
//   stop           the process stops itself (SIGSTOP) first, for the test
//                  to kill it there
//   delay:MS       the process sleeps MS milliseconds first, to make a run
//                  long; every other counted call waits meanwhile
//   pause:MS       the calling thread alone sleeps MS milliseconds first;
//                  the others go on
//   signal:NUMBER  the process sends itself NUMBER first
//   worker-signal:NUMBER
//                  the calling thread is sent NUMBER first, as when the
//                  kernel hands a signal of the process to a worker; N
//                  counts only the calls of threads other than the first
//   after-worker   the first thread waits first until a thread other than
//                  the first has made such a call, so that the workers are
//                  sure of a share of the calls; N counts only the first
//                  thread's calls
//   truncate:PATH  PATH is cut to nothing first
//   shrink:PATH    PATH loses its last byte first
//   grow:PATH      PATH gains a byte (a zero) at its end first
// and otherwise the call runs as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Rule {
  std::string call;
  std::string file; // "/FILE", or empty for every file
  long nth = 0;
  bool and_after = false;
  std::string action;
  std::string argument;
  long seen = 0;
  long seen_on_workers = 0; // for after-worker
};

std::vector<Rule>& rules() {
  static std::vector<Rule> planned = [] {
    std::vector<Rule> all;
    const char* text = std::getenv("QDV_FAULT");
    std::string list = text == nullptr ? "" : text;
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = list.find(',', start);
      std::string rule = list.substr(start, end == std::string::npos ? end : end - start);
      start = end == std::string::npos ? list.size() : end + 1;
      std::size_t first = rule.find(':');
      std::size_t second = rule.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) std::abort();
      Rule r;
      r.call = rule.substr(0, first);
      if (std::size_t at = r.call.find('@'); at != std::string::npos) {
        r.file = "/" + r.call.substr(at + 1);
        r.call.resize(at);
      }
      char* after = nullptr;
      r.nth = std::strtol(rule.c_str() + first + 1, &after, 10);
      r.and_after = *after == '+';
      std::size_t third = rule.find(':', second + 1);
      r.action = rule.substr(second + 1,
                             third == std::string::npos ? std::string::npos : third - second - 1);
      if (third != std::string::npos) r.argument = rule.substr(third + 1);
      all.push_back(r);
    }
    return all;
  }();
  return planned;
}

// A plain file open for reading or writing; a descriptor that only
// examines a name (O_PATH) is none.
bool plain_file(int fd) {
  struct stat info;
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_PATH) == 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// What a call is to do after the rules that strike at it have had their way.
enum class Fate { Run, Fail, Nothing, Half };

// Whether `path` is of `file`, "/NAME".
bool names(const std::string& path, const std::string& file) {
  return path.size() >= file.size() &&
         path.compare(path.size() - file.size(), file.size(), file) == 0;
}

// The path of what `fd` is open on, as /proc tells it.
std::string path_of(int fd) {
  if (fd < 0) return "";
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path);
  return length <= 0 ? "" : std::string(path, static_cast<std::size_t>(length));
}

// Whether the call concerns the file a rule names: the path opened, or
// the file of either descriptor.
struct Subject {
  const char* path = nullptr;
  int fd = -1;
  int other_fd = -1;
  bool is(const std::string& file) const {
    if (file.empty()) return true;
    if (path != nullptr) return names(std::string("/") + path, file);
    return names(path_of(fd), file) || names(path_of(other_fd), file);
  }
};

void change_length(const std::string& path, long by) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) std::abort();
  off_t length = by == 0 ? 0 : info.st_size + by;
  if (truncate(path.c_str(), length < 0 ? 0 : length) != 0) std::abort();
}

void sleep_for(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Counts the call for every rule of it and carries out what strikes.
// Workers of the tool make calls at once; each is counted once, in some
// order. What only the calling thread does (pause, worker-signal) is done
// once the count is let go.
Fate strikes(const char* call, const Subject& subject = {}) {
  if (*call == '\0') return Fate::Run;
  static std::mutex counting;
  std::unique_lock<std::mutex> held(counting);
  Fate fate = Fate::Run;
  int error = 0;
  long pause = 0;
  int thread_signal = 0;
  const Rule* waits_for = nullptr;
  bool first_thread = syscall(SYS_gettid) == getpid();
  for (Rule& r : rules()) {
    if (r.call != call || !subject.is(r.file)) continue;
    if (r.action == "worker-signal" && first_thread) continue;
    if (r.action == "after-worker" && !first_thread) {
      ++r.seen_on_workers;
      continue;
    }
    ++r.seen;
    if (r.seen != r.nth && !(r.and_after && r.seen > r.nth)) continue;
    if (r.action == "stop") raise(SIGSTOP);
    if (r.action == "delay") sleep_for(std::atol(r.argument.c_str()));
    if (r.action == "pause") pause += std::atol(r.argument.c_str());
    // To the process, as a user's signal comes, not to the thread alone.
    if (r.action == "signal") kill(getpid(), std::atoi(r.argument.c_str()));
    if (r.action == "worker-signal") thread_signal = std::atoi(r.argument.c_str());
    if (r.action == "after-worker") waits_for = &r;
    if (r.action == "truncate") change_length(r.argument, 0);
    if (r.action == "shrink") change_length(r.argument, -1);
    if (r.action == "grow") change_length(r.argument, 1);
    if (r.action == "eof") fate = Fate::Nothing;
    if (r.action == "half") fate = Fate::Half;
    if (r.action == "fail") {
      error = r.argument.empty() ? EIO : std::atoi(r.argument.c_str());
      fate = Fate::Fail;
    }
  }
  while (waits_for != nullptr && waits_for->seen_on_workers == 0) {
    held.unlock();
    sleep_for(1);
    held.lock();
  }
  held.unlock();
  if (pause != 0) sleep_for(pause);
  if (thread_signal != 0) syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), thread_signal);
  if (fate == Fate::Fail) errno = error;
  return fate;
}

std::size_t halved(Fate fate, std::size_t size) {
  return fate == Fate::Half && size > 1 ? size / 2 : size;
}

// The call an open counts as: "" for one that counts as none.
const char* opened_as(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return "tmpfile";
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return "create";
  if ((flags & (O_PATH | O_DIRECTORY | O_CREAT)) == 0 && (flags & O_ACCMODE) == O_RDONLY) {
    return "open";
  }
  return "";
}

template <typename Function> Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  Fate fate = strikes("pread", {.fd = fd});
  if (fate == Fate::Fail) return -1;
  if (fate == Fate::Nothing) return 0;
  return real(fd, buffer, halved(fate, size), offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return pread64(fd, buffer, size, offset);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  Fate fate = plain_file(fd) ? strikes("read", {.fd = fd}) : Fate::Run;
  if (fate == Fate::Fail) return -1;
  if (fate == Fate::Nothing) return 0;
  return real(fd, buffer, halved(fate, size));
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  const char* call = plain_file(fd) ? "copy" : fd == 1 ? "output" : "";
  Fate fate = strikes(call, {.fd = fd});
  if (fate == Fate::Fail) return -1;
  return real(fd, buffer, halved(fate, size));
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  Fate fate = plain_file(fd) ? strikes("copy", {.fd = fd}) : Fate::Run;
  if (fate == Fate::Fail) return -1;
  return real(fd, buffer, halved(fate, size), offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite64(fd, buffer, size, offset);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                        unsigned flags) {
  static auto real =
      next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
  Fate fate = plain_file(out) ? strikes("copy", {.fd = in, .other_fd = out}) : Fate::Run;
  if (fate == Fate::Fail) return -1;
  return real(in, in_offset, out, out_offset, halved(fate, size), flags);
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  if (plain_file(fd) && strikes("close", {.fd = fd}) == Fate::Fail) {
    int error = errno;
    real(fd);
    errno = error;
    return -1;
  }
  return real(fd);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (strikes("fsync", {.fd = fd}) == Fate::Fail) return -1;
  return real(fd);
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (strikes("linkat", {.path = to}) == Fate::Fail) return -1;
  return real(from_directory, from, to_directory, to, flags);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (strikes("renameat", {.path = to}) == Fate::Fail) return -1;
  return real(from_directory, from, to_directory, to);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  if (strikes("renameat", {.path = to}) == Fate::Fail) return -1;
  return real(from_directory, from, to_directory, to, flags);
}

// The mode an open that makes a file is given; none for any other.
#define MODE_ARGUMENT(flags, mode)                                                                 \
  mode_t mode = 0;                                                                                 \
  if (((flags)&O_CREAT) != 0 || ((flags)&O_TMPFILE) == O_TMPFILE) {                                \
    va_list arguments;                                                                             \
    va_start(arguments, flags);                                                                    \
    mode = static_cast<mode_t>(va_arg(arguments, int));                                            \
    va_end(arguments);                                                                             \
  }

int openat64(int directory, const char* path, int flags, ...) {
  static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  MODE_ARGUMENT(flags, mode)
  if (strikes(opened_as(flags), {.path = path}) == Fate::Fail) return -1;
  return real(directory, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return openat64(directory, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return openat64(AT_FDCWD, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode)
  return openat64(AT_FDCWD, path, flags, mode);
}

} // extern "C"
