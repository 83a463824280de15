// The least work the format needs, as a yardstick for qdvextract: read the
// table, and either write the names out or create each file and have the
// kernel move its bytes. No checks, no messages.
//
//   floor list ARCHIVE     prints the names, one per line
//   floor extract ARCHIVE  extracts every member into the current directory
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

static std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  bool list = std::strcmp(argv[1], "list") == 0;
  int archive = open(argv[2], O_RDONLY);
  struct stat info;
  unsigned char header[520];
  if (archive < 0 || fstat(archive, &info) != 0 || pread(archive, header, 520, 0) != 520) return 1;
  std::uint64_t count = le32(header + 512);
  std::uint64_t start = info.st_size - count * 280;

  const std::size_t block_records = 4096;
  std::vector<unsigned char> block(block_records * 280);
  std::vector<char> out(1 << 20);
  std::size_t used = 0;
  for (std::uint64_t first = 0; first < count; first += block_records) {
    std::size_t records = count - first < block_records ? count - first : block_records;
    if (pread(archive, block.data(), records * 280, start + first * 280) !=
        static_cast<ssize_t>(records * 280)) {
      return 1;
    }
    for (std::size_t i = 0; i < records; ++i) {
      const unsigned char* record = block.data() + i * 280;
      const void* end = std::memchr(record, 0, 256);
      std::size_t length = end ? static_cast<const unsigned char*>(end) - record : 256;
      if (list) {
        if (used + length + 1 > out.size()) {
          if (write(1, out.data(), used) != static_cast<ssize_t>(used)) return 1;
          used = 0;
        }
        std::memcpy(out.data() + used, record, length);
        used += length;
        out[used++] = '\n';
        continue;
      }
      std::string name(reinterpret_cast<const char*>(record), length);
      for (char& c : name) {
        if (c == '\\' || c == '/') c = '_';
      }
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return 1;
      off_t in = le32(record + 256);
      std::size_t left = le32(record + 260);
      while (left > 0) {
        ssize_t moved = copy_file_range(archive, &in, fd, nullptr, left, 0);
        if (moved <= 0) return 1;
        left -= moved;
      }
      close(fd);
    }
  }
  if (used > 0 && write(1, out.data(), used) != static_cast<ssize_t>(used)) return 1;
  return 0;
}
