// The system calls of writing one small member, alone: what each way of
// making a file costs per member, as qdv extract would make 200,000 of them
// (512 bytes each, spread at random over 36 directories two levels deep).
//
//   at name         openat2(root, "A/B/name", O_CREAT|O_EXCL, RESOLVE_BENEATH), write, close
//   aside           openat2(root, "A/B", O_DIRECTORY, RESOLVE_BENEATH), openat(dir, ".",
//                   O_TMPFILE), write, linkat("/proc/self/fd/N", dir, name), close, close
//   aside, fd link  the same, linkat(file, "", dir, name, AT_EMPTY_PATH) instead of /proc
//   aside, dirs kept  aside with one descriptor per directory, opened once
//   aside, both     dirs kept and AT_EMPTY_PATH
//   hidden+rename   dirs kept, openat(dir, ".name.tmp", O_CREAT|O_EXCL), write,
//                   renameat2(RENAME_NOREPLACE), close
//
// Built and run by bench/aside.py --syscalls; alone:
//   c++ -O2 -std=c++20 -o build/bench/aside_syscalls bench/aside_syscalls.cpp
//   build/bench/aside_syscalls DIR [MEMBERS] [ROUNDS]
// Each round times every way once, in turn, in a fresh directory under DIR
// (synced before each), and prints the medians in microseconds per member.
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int directories = 36;
char payload[512];

long open_beneath(int root, const char* path, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<unsigned long long>(flags);
  how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return syscall(SYS_openat2, root, path, &how, sizeof how);
}

void fail(const char* what) {
  perror(what);
  exit(1);
}

void write_all(int fd) {
  if (write(fd, payload, sizeof payload) != static_cast<ssize_t>(sizeof payload)) fail("write");
}

void link_unnamed(int fd, int dir, const char* name, bool empty_path) {
  if (empty_path) {
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) != 0) fail("linkat AT_EMPTY_PATH");
    return;
  }
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0) fail("linkat /proc");
}

enum Way { AtName, Aside, AsideFdLink, AsideDirsKept, AsideBoth, HiddenRename, Ways };
const char* way_names[] = {"at name",          "aside",       "aside, fd link",
                           "aside, dirs kept", "aside, both", "hidden+rename"};

struct Member {
  int directory;
  std::string name;
};

double seconds(const timespec& a, const timespec& b) {
  return static_cast<double>(b.tv_sec - a.tv_sec) +
         static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string directory_path(int d) { return "D" + std::to_string(d % 6) + "/E" + std::to_string(d); }

// Wall and CPU seconds of one way over all members, in a fresh tree under `base`.
std::pair<double, double> run(Way way, const std::vector<Member>& members,
                              const std::string& base) {
  std::string top = base + "/aside-syscalls-XXXXXX";
  if (!mkdtemp(top.data())) fail("mkdtemp");
  for (int d = 0; d < directories; ++d) {
    mkdir((top + "/D" + std::to_string(d % 6)).c_str(), 0777);
    if (mkdir((top + "/" + directory_path(d)).c_str(), 0777) != 0) fail("mkdir");
  }
  int root = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) fail("open root");
  std::vector<std::string> paths;
  for (int d = 0; d < directories; ++d)
    paths.push_back(directory_path(d));
  sync();
  timespec start{}, end{};
  double cpu = cpu_seconds();
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::vector<int> kept(directories, -1);
  bool keep = way == AsideDirsKept || way == AsideBoth || way == HiddenRename;
  for (const Member& m : members) {
    if (way == AtName) {
      std::string relative = paths[m.directory] + "/" + m.name;
      long fd = open_beneath(root, relative.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) fail("openat2 file");
      write_all(static_cast<int>(fd));
      close(static_cast<int>(fd));
      continue;
    }
    int dir = kept[m.directory];
    if (dir < 0) {
      long opened =
          open_beneath(root, paths[m.directory].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      if (opened < 0) fail("openat2 directory");
      dir = static_cast<int>(opened);
      if (keep) kept[m.directory] = dir;
    }
    if (way == HiddenRename) {
      std::string hidden = "." + m.name + ".tmp";
      int fd = openat(dir, hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) fail("openat hidden");
      write_all(fd);
      if (renameat2(dir, hidden.c_str(), dir, m.name.c_str(), RENAME_NOREPLACE) != 0)
        fail("renameat2");
      close(fd);
      continue;
    }
    int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) fail("openat O_TMPFILE");
    write_all(fd);
    link_unnamed(fd, dir, m.name.c_str(), way == AsideFdLink || way == AsideBoth);
    close(fd);
    if (!keep) close(dir);
  }
  for (int dir : kept)
    if (dir >= 0) close(dir);
  clock_gettime(CLOCK_MONOTONIC, &end);
  cpu = cpu_seconds() - cpu;
  close(root);
  std::string remove = "rm -rf '" + top + "'";
  if (system(remove.c_str()) != 0) fail("rm");
  return {seconds(start, end), cpu};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DIR [MEMBERS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::string base = argv[1];
  int count = argc > 2 ? atoi(argv[2]) : 200000;
  int rounds = argc > 3 ? atoi(argv[3]) : 5;
  std::mt19937 random(1);
  std::vector<Member> members;
  for (int i = 0; i < count; ++i) {
    members.push_back(
        {static_cast<int>(random() % directories), "F" + std::to_string(1000000 + i) + ".DAT"});
  }
  std::vector<std::vector<double>> wall(Ways), cpu(Ways);
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < Ways; ++i) {
      // A different way first each round.
      Way way = static_cast<Way>((i + round) % Ways);
      auto [w, c] = run(way, members, base);
      wall[way].push_back(w);
      cpu[way].push_back(c);
    }
  }
  printf("| way | wall us/member | CPU us/member | wall vs at name |\n|---|---|---|---|\n");
  double reference = median(wall[AtName]);
  for (int way = 0; way < Ways; ++way) {
    double w = median(wall[way]);
    printf("| %s | %.2f | %.2f | %+.2f |\n", way_names[way], w / count * 1e6,
           median(cpu[way]) / count * 1e6, (w - reference) / count * 1e6);
  }
  return 0;
}
