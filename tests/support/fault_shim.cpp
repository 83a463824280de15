// A fault injector for the end-to-end tests, loaded into the tool with
// LD_PRELOAD. QDV_FAULT holds rules, separated by commas, each naming a call
// and what happens at it:
//
//   CALL:N:ACTION[:ARGUMENT]
//
// CALL is pread, read (of a plain file), copy (a write, pwrite or
// copy_file_range into a plain file), close (of a plain file), fsync, linkat or renameat; N
// counts those calls from 1, and the rule strikes at the Nth alone. ACTION
// is
//   fail[:ERRNO]   the call fails (EIO unless given) and does nothing
//                  (a close still closes, as the kernel's does)
//   eof            a read delivers nothing, as at the end of the file
//   half           a read or copy moves half the bytes asked for
//   stop           the process stops itself (SIGSTOP) first, for the test
//                  to kill it there
//   delay:MS       the process sleeps MS milliseconds first, to make a run
//                  long
//   signal:NUMBER  the process sends itself NUMBER first
//   truncate:PATH  PATH is cut to nothing first
// and otherwise the call runs as usual.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Rule {
  std::string call;
  long nth = 0;
  std::string action;
  std::string argument;
  long seen = 0;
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
      r.nth = std::strtol(rule.c_str() + first + 1, nullptr, 10);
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

// Counts the call for every rule of it and carries out what strikes.
// Workers of the tool make calls at once; each is counted once, in some
// order.
Fate strikes(const char* call) {
  static std::mutex counting;
  std::lock_guard<std::mutex> held(counting);
  Fate fate = Fate::Run;
  for (Rule& r : rules()) {
    if (r.call != call || ++r.seen != r.nth) continue;
    if (r.action == "stop") raise(SIGSTOP);
    if (r.action == "delay") {
      long ms = std::atol(r.argument.c_str());
      timespec pause{ms / 1000, (ms % 1000) * 1000000};
      while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
      }
    }
    // To the process, as a user's signal comes, not to the thread alone.
    if (r.action == "signal") kill(getpid(), std::atoi(r.argument.c_str()));
    if (r.action == "truncate" && truncate(r.argument.c_str(), 0) != 0) std::abort();
    if (r.action == "eof") fate = Fate::Nothing;
    if (r.action == "half") fate = Fate::Half;
    if (r.action == "fail") {
      errno = r.argument.empty() ? EIO : std::atoi(r.argument.c_str());
      fate = Fate::Fail;
    }
  }
  return fate;
}

std::size_t halved(Fate fate, std::size_t size) {
  return fate == Fate::Half && size > 1 ? size / 2 : size;
}

template <typename Function> Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  static auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  Fate fate = strikes("pread");
  if (fate == Fate::Fail) return -1;
  if (fate == Fate::Nothing) return 0;
  return real(fd, buffer, halved(fate, size), offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return pread64(fd, buffer, size, offset);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  Fate fate = plain_file(fd) ? strikes("read") : Fate::Run;
  if (fate == Fate::Fail) return -1;
  if (fate == Fate::Nothing) return 0;
  return real(fd, buffer, halved(fate, size));
}

ssize_t write(int fd, const void* buffer, size_t size) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  Fate fate = plain_file(fd) ? strikes("copy") : Fate::Run;
  if (fate == Fate::Fail) return -1;
  return real(fd, buffer, halved(fate, size));
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  Fate fate = plain_file(fd) ? strikes("copy") : Fate::Run;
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
  Fate fate = plain_file(out) ? strikes("copy") : Fate::Run;
  if (fate == Fate::Fail) return -1;
  return real(in, in_offset, out, out_offset, halved(fate, size), flags);
}

int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  if (plain_file(fd) && strikes("close") == Fate::Fail) {
    int error = errno;
    real(fd);
    errno = error;
    return -1;
  }
  return real(fd);
}

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  if (strikes("fsync") == Fate::Fail) return -1;
  return real(fd);
}

int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
  static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (strikes("linkat") == Fate::Fail) return -1;
  return real(from_directory, from, to_directory, to, flags);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (strikes("renameat") == Fate::Fail) return -1;
  return real(from_directory, from, to_directory, to);
}

} // extern "C"
