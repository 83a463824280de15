// The least work the format needs, as a yardstick: read the table, and either
// write the names out or create each file and move its bytes. No checks, no
// messages, no allocation per member.
//
//   floor list ARCHIVE [RECORDS]       the names, one per line, the table read
//                                      RECORDS at a time (default 1024)
//   floor extract ARCHIVE              every member, by the kernel's copy
//   floor extract-buffered ARCHIVE     every member, one pread and one write
//                                      through a buffer (larger ones in pieces)
//   floor extract-mapped ARCHIVE       every member, written from a map of the
//                                      whole archive
//   floor extract-tree [--threads N] ARCHIVE
//                                      every member into its stored tree from a
//                                      map of the archive: the levels made
//                                      first, once each, then the table split
//                                      into N runs of members for N threads
//                                      (default 1), one file each, a member
//                                      never split
//   floor copy-kernel ARCHIVE          the bytes only: each member appended to
//   floor copy-buffered ARCHIVE        ./out by the kernel's copy, through the
//   floor copy-mapped ARCHIVE          buffer, from the map or from a window
//   floor copy-window ARCHIVE          of 256 KiB read ahead (larger members
//                                      through it in pieces), no file made per
//                                      member
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t record_size = 280;
constexpr std::size_t buffer_size = std::size_t{1} << 20;
constexpr std::size_t window_size = std::size_t{256} << 10;

std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

enum class Mode {
  List,
  Kernel,
  Buffered,
  Mapped,
  CopyKernel,
  CopyBuffered,
  CopyMapped,
  CopyWindow
};

// Bytes read ahead: a member inside them is written from memory; one outside
// them is read again with the window's size of bytes after it.
struct Window {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(window_size);
  off_t start = 0;
  std::size_t filled = 0;
};

bool buffered_copy(int archive, off_t in, int fd, std::size_t left, unsigned char* buffer,
                   std::size_t capacity);

bool window_copy(int archive, off_t in, int fd, std::size_t size, Window& window) {
  if (size > window_size)
    return buffered_copy(archive, in, fd, size, window.bytes.data(), window_size);
  if (in < window.start ||
      in + static_cast<off_t>(size) > window.start + static_cast<off_t>(window.filled)) {
    ssize_t got = pread(archive, window.bytes.data(), window_size, in);
    if (got < static_cast<ssize_t>(size)) return false;
    window.start = in;
    window.filled = static_cast<std::size_t>(got);
  }
  return size == 0 ||
         write(fd, window.bytes.data() + (in - window.start), size) == static_cast<ssize_t>(size);
}

bool kernel_copy(int archive, off_t in, int fd, std::size_t left) {
  while (left > 0) {
    ssize_t moved = copy_file_range(archive, &in, fd, nullptr, left, 0);
    if (moved <= 0) return false;
    left -= static_cast<std::size_t>(moved);
  }
  return true;
}

bool buffered_copy(int archive, off_t in, int fd, std::size_t left, unsigned char* buffer,
                   std::size_t capacity) {
  while (left > 0) {
    std::size_t want = left < capacity ? left : capacity;
    if (pread(archive, buffer, want, in) != static_cast<ssize_t>(want)) return false;
    if (write(fd, buffer, want) != static_cast<ssize_t>(want)) return false;
    in += static_cast<off_t>(want);
    left -= want;
  }
  return true;
}

// One member of the tree: the directory it goes in (an open descriptor, or
// AT_FDCWD for the top), its record, and where in its stored name the last
// level's name begins and the name ends.
struct TreeMember {
  int directory;
  const unsigned char* record;
  std::size_t base;
  std::size_t length;
};

bool make_levels(const std::string& path) {
  for (std::size_t slash = path.find('/');; slash = path.find('/', slash + 1)) {
    std::string level = path.substr(0, slash);
    if (mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool write_member(const unsigned char* map, const TreeMember& member) {
  char name[257];
  std::memcpy(name, member.record + member.base, member.length - member.base);
  name[member.length - member.base] = '\0';
  int fd = openat(member.directory, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const unsigned char* from = map + le32(member.record + 256);
  std::size_t left = le32(member.record + 260);
  while (left > 0) {
    ssize_t written = write(fd, from, left);
    if (written <= 0) return false;
    from += written;
    left -= static_cast<std::size_t>(written);
  }
  return close(fd) == 0;
}

// The table's directories made and opened in one pass, so that the threads
// only create files: what a tool that knows the whole tree up front must do.
int extract_tree(const unsigned char* map, std::uint64_t count, std::uint64_t start,
                 unsigned threads) {
  std::vector<TreeMember> members(count);
  std::unordered_map<std::string, int> opened;
  std::string last;
  int last_directory = AT_FDCWD;
  for (std::uint64_t i = 0; i < count; ++i) {
    TreeMember& member = members[i];
    member.record = map + start + i * record_size;
    const void* end = std::memchr(member.record, 0, 256);
    member.length = end ? static_cast<const unsigned char*>(end) - member.record : 256;
    member.base = member.length;
    while (member.base > 0 && member.record[member.base - 1] != '\\' &&
           member.record[member.base - 1] != '/')
      --member.base;
    std::string path(reinterpret_cast<const char*>(member.record),
                     member.base > 0 ? member.base - 1 : 0);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty()) {
      member.directory = AT_FDCWD;
      continue;
    }
    if (path != last) {
      auto [where, added] = opened.try_emplace(path, -1);
      if (added) {
        if (!make_levels(path)) return 1;
        where->second = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (where->second < 0) return 1;
      }
      last = path;
      last_directory = where->second;
    }
    member.directory = last_directory;
  }
  // Each thread a run of the table, not members dealt one by one: neighbours
  // in the table share a directory, and creating files in one directory
  // takes its lock in turn.
  std::atomic<bool> failed{false};
  auto work = [&](unsigned thread) {
    for (std::uint64_t i = count * thread / threads; i < count * (thread + 1) / threads; ++i) {
      if (!write_member(map, members[i])) failed = true;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t)
    workers.emplace_back(work, t);
  work(0);
  for (auto& worker : workers)
    worker.join();
  return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "extract-tree") {
    unsigned threads = 1;
    int next = 2;
    if (argc > 3 && std::string_view(argv[2]) == "--threads") {
      threads = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
      next = 4;
    }
    if (threads == 0 || argc != next + 1) return 2;
    int archive = open(argv[next], O_RDONLY);
    struct stat info;
    unsigned char header[520];
    if (archive < 0 || fstat(archive, &info) != 0 || pread(archive, header, 520, 0) != 520)
      return 1;
    std::uint64_t count = le32(header + 512);
    void* where = mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, archive, 0);
    if (where == MAP_FAILED) return 1;
    return extract_tree(static_cast<const unsigned char*>(where), count,
                        info.st_size - count * record_size, threads);
  }
  if (argc < 3) return 2;
  const std::pair<std::string_view, Mode> modes[] = {
      {"list", Mode::List},
      {"extract", Mode::Kernel},
      {"extract-buffered", Mode::Buffered},
      {"extract-mapped", Mode::Mapped},
      {"copy-kernel", Mode::CopyKernel},
      {"copy-buffered", Mode::CopyBuffered},
      {"copy-mapped", Mode::CopyMapped},
      {"copy-window", Mode::CopyWindow},
  };
  const auto* found = std::find_if(std::begin(modes), std::end(modes),
                                   [&](const auto& m) { return m.first == argv[1]; });
  if (found == std::end(modes)) return 2;
  Mode mode = found->second;
  std::size_t block_records = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1024;
  if (block_records == 0) return 2;

  int archive = open(argv[2], O_RDONLY);
  struct stat info;
  unsigned char header[520];
  if (archive < 0 || fstat(archive, &info) != 0 || pread(archive, header, 520, 0) != 520) return 1;
  std::uint64_t count = le32(header + 512);
  std::uint64_t start = info.st_size - count * record_size;

  const unsigned char* map = nullptr;
  if (mode == Mode::Mapped || mode == Mode::CopyMapped) {
    void* where = mmap(nullptr, info.st_size, PROT_READ, MAP_PRIVATE, archive, 0);
    if (where == MAP_FAILED) return 1;
    map = static_cast<const unsigned char*>(where);
  }
  int joined = -1;
  Window window;
  if (mode == Mode::CopyKernel || mode == Mode::CopyBuffered || mode == Mode::CopyMapped ||
      mode == Mode::CopyWindow) {
    joined = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (joined < 0) return 1;
  }

  std::vector<unsigned char> block(block_records * record_size);
  std::vector<unsigned char> buffer(buffer_size);
  std::size_t used = 0;
  for (std::uint64_t first = 0; first < count; first += block_records) {
    std::size_t records = count - first < block_records ? count - first : block_records;
    if (pread(archive, block.data(), records * record_size, start + first * record_size) !=
        static_cast<ssize_t>(records * record_size)) {
      return 1;
    }
    for (std::size_t i = 0; i < records; ++i) {
      const unsigned char* record = block.data() + i * record_size;
      const void* end = std::memchr(record, 0, 256);
      std::size_t length = end ? static_cast<const unsigned char*>(end) - record : 256;
      if (mode == Mode::List) {
        if (used + length + 1 > buffer.size()) {
          if (write(1, buffer.data(), used) != static_cast<ssize_t>(used)) return 1;
          used = 0;
        }
        std::memcpy(buffer.data() + used, record, length);
        used += length;
        buffer[used++] = '\n';
        continue;
      }
      off_t in = le32(record + 256);
      std::size_t size = le32(record + 260);
      if (joined >= 0) {
        bool copied = mode == Mode::CopyKernel ? kernel_copy(archive, in, joined, size)
                      : mode == Mode::CopyBuffered
                          ? buffered_copy(archive, in, joined, size, buffer.data(), buffer_size)
                      : mode == Mode::CopyWindow ? window_copy(archive, in, joined, size, window)
                                                 : size == 0 || write(joined, map + in, size) ==
                                                                    static_cast<ssize_t>(size);
        if (!copied) return 1;
        continue;
      }
      char name[257];
      for (std::size_t c = 0; c < length; ++c) {
        name[c] = record[c] == '\\' || record[c] == '/' ? '_' : static_cast<char>(record[c]);
      }
      name[length] = '\0';
      int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return 1;
      bool copied = true;
      switch (mode) {
        case Mode::Kernel:
          copied = kernel_copy(archive, in, fd, size);
          break;
        case Mode::Buffered:
          copied = buffered_copy(archive, in, fd, size, buffer.data(), buffer_size);
          break;
        case Mode::Mapped:
          copied = size == 0 || write(fd, map + in, size) == static_cast<ssize_t>(size);
          break;
        default:
          break;
      }
      if (!copied) return 1;
      close(fd);
    }
  }
  if (used > 0 && write(1, buffer.data(), used) != static_cast<ssize_t>(used)) return 1;
  return 0;
}
