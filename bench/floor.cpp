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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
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

} // namespace

int main(int argc, char** argv) {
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
