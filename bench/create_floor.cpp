// The least work creating an archive needs, as a yardstick for qdv create:
// walk the tree, copy each file into the archive, then write the table and
// the count. No checks, no sorting, no temporary file.
//
//   create_floor [--threads N] TREE ARCHIVE
//
// One thread walks the tree and lays out each file's offset as it finds it;
// with N threads (default 1) N - 1 others copy the files found so far, a
// batch at a time, each to its place: a small one by one read and one
// positioned write, a larger one by the kernel's copy. With one thread the
// walk comes first and the copy after.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr off_t small_file = 64 * 1024;

void put_le32(unsigned char* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(value >> (8 * i));
}

struct Input {
  std::string path; // beneath the tree, as stored
  off_t offset;
  off_t size;
};

// The files found, in blocks that never move, so that the copying threads
// read what the walk published while it goes on adding.
class Inputs {
public:
  static constexpr std::size_t block = 4096;
  void push_back(Input input) {
    std::size_t at = count_.load(std::memory_order_relaxed);
    if (at % block == 0) blocks_.at(at / block) = std::make_unique<std::array<Input, block>>();
    (*blocks_[at / block])[at % block] = std::move(input);
    count_.store(at + 1, std::memory_order_release);
  }
  const Input& operator[](std::size_t i) const { return (*blocks_[i / block])[i % block]; }
  std::size_t published() const { return count_.load(std::memory_order_acquire); }

private:
  std::vector<std::unique_ptr<std::array<Input, block>>> blocks_ =
      std::vector<std::unique_ptr<std::array<Input, block>>>(1 << 16);
  std::atomic<std::size_t> count_{0};
};

// Depth first, in the order the directory gives; names joined with '/'.
bool walk(int directory, const std::string& prefix, Inputs& inputs, off_t& offset) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) return false;
  bool ok = true;
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    std::string path = prefix.empty() ? std::string(name) : prefix + '/' + std::string(name);
    if (S_ISDIR(info.st_mode)) {
      int below = openat(directory, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ok = below >= 0 && walk(below, path, inputs, offset);
      if (!ok) break;
    } else if (S_ISREG(info.st_mode)) {
      inputs.push_back({path, offset, info.st_size});
      offset += info.st_size;
    }
  }
  closedir(listing);
  return ok;
}

bool copy_input(int tree, const Input& input, int out, char* buffer) {
  int in = openat(tree, input.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  if (input.size <= small_file) {
    bool copied = pread(in, buffer, input.size, 0) == input.size &&
                  pwrite(out, buffer, input.size, input.offset) == input.size;
    return close(in) == 0 && copied;
  }
  off_t to = input.offset;
  for (off_t done = 0; done < input.size;) {
    ssize_t moved = copy_file_range(in, nullptr, out, &to, input.size - done, 0);
    if (moved <= 0) return false;
    done += moved;
  }
  return close(in) == 0;
}

} // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  int next = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--threads") {
    threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    next = 3;
  }
  if (threads == 0 || argc != next + 2) return 2;
  int tree = open(argv[next], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int out = open(argv[next + 1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (tree < 0 || out < 0) return 1;

  auto inputs = std::make_unique<Inputs>();
  unsigned char header[520] = {};
  off_t offset = sizeof header;
  std::atomic<bool> walked{false};
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> taken{0};
  constexpr std::size_t batch = 64;
  auto work = [&] {
    std::vector<char> buffer(small_file);
    for (;;) {
      std::size_t first = taken.fetch_add(batch);
      std::size_t end = first + batch;
      // Wait for the walk to have found the batch, or to be over.
      while (inputs->published() < end && !walked.load(std::memory_order_acquire))
        std::this_thread::yield();
      end = std::min(end, inputs->published());
      if (first >= end) return;
      for (std::size_t i = first; i < end; ++i) {
        if (!copy_input(tree, (*inputs)[i], out, buffer.data())) failed = true;
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t)
    workers.emplace_back(work);
  if (!walk(dup(tree), "", *inputs, offset)) failed = true;
  walked.store(true, std::memory_order_release);
  if (threads == 1) work();
  for (auto& worker : workers)
    worker.join();
  if (failed) return 1;

  std::size_t count = inputs->published();
  std::vector<unsigned char> table(count * 280);
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char* record = table.data() + i * 280;
    const Input& input = (*inputs)[i];
    std::memcpy(record, input.path.data(), input.path.size() < 255 ? input.path.size() : 255);
    put_le32(record + 256, static_cast<std::uint32_t>(input.offset));
    put_le32(record + 260, static_cast<std::uint32_t>(input.size));
  }
  put_le32(header + 512, static_cast<std::uint32_t>(count));
  if (pwrite(out, table.data(), table.size(), offset) != static_cast<ssize_t>(table.size()))
    return 1;
  if (pwrite(out, header, sizeof header, 0) != sizeof header) return 1;
  return close(out) == 0 ? 0 : 1;
}
