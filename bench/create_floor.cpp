// The least work creating an archive needs, as a yardstick for qdv create:
// walk the tree, have the kernel copy each file into the archive, then write
// the table and the count. No checks, no sorting, no temporary file.
//
//   create_floor TREE ARCHIVE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static void put_le32(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(value >> (8 * i));
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  unsigned char header[520] = {};
  if (out < 0 || write(out, header, sizeof header) != sizeof header) return 1;
  std::vector<unsigned char> table;
  std::uint64_t offset = sizeof header;
  std::uint32_t count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    int in = open(entry.path().c_str(), O_RDONLY);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0) return 1;
    for (off_t done = 0; done < info.st_size;) {
      ssize_t moved = copy_file_range(in, nullptr, out, nullptr, info.st_size - done, 0);
      if (moved <= 0) return 1;
      done += moved;
    }
    close(in);
    std::string name = std::filesystem::relative(entry.path(), argv[1]).string();
    unsigned char record[280] = {};
    std::memcpy(record, name.data(), name.size() < 255 ? name.size() : 255);
    put_le32(record + 256, static_cast<std::uint32_t>(offset));
    put_le32(record + 260, static_cast<std::uint32_t>(info.st_size));
    table.insert(table.end(), record, record + sizeof record);
    offset += info.st_size;
    ++count;
  }
  put_le32(header + 512, count);
  if (write(out, table.data(), table.size()) != static_cast<ssize_t>(table.size())) return 1;
  if (pwrite(out, header, sizeof header, 0) != sizeof header) return 1;
  return close(out) == 0 ? 0 : 1;
}
