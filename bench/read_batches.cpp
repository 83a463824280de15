// How much batching the calls of small files saves a one-threaded reader:
// every file of a tree read into memory once by plain calls (openat
// beneath its directory, one read of its length plus one byte, close) and
// once through io_uring, the three calls of each file linked and a batch
// of files submitted in one call (the file a direct descriptor, so that no
// descriptor table is touched). Prints the seconds of each, in turn A B B A.
//
//   read_batches TREE [ROUNDS] [BATCH]
//
// Built by hand: c++ -O2 -std=c++20 bench/read_batches.cpp -luring
#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Input {
  int directory; // held open for the whole run
  std::string name;
  std::size_t size;
};

void walk(int directory, std::vector<Input>& inputs) {
  DIR* listing = fdopendir(dup(directory));
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    if (S_ISDIR(info.st_mode)) {
      walk(openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY), inputs);
    } else if (S_ISREG(info.st_mode)) {
      inputs.push_back({directory, name, static_cast<std::size_t>(info.st_size)});
    }
  }
  closedir(listing);
}

double plain(const std::vector<Input>& inputs, std::vector<char>& buffer) {
  auto start = std::chrono::steady_clock::now();
  for (const Input& in : inputs) {
    int fd = openat(in.directory, in.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || pread(fd, buffer.data(), in.size + 1, 0) != static_cast<ssize_t>(in.size))
      std::exit(1);
    close(fd);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double batched(const std::vector<Input>& inputs, std::vector<char>& buffer, unsigned batch) {
  io_uring ring;
  if (io_uring_queue_init(batch * 3, &ring, 0) != 0) std::exit(2);
  if (io_uring_register_files_sparse(&ring, batch) != 0) std::exit(3);
  std::vector<char> buffers(batch * (16384 + 1));
  auto start = std::chrono::steady_clock::now();
  for (std::size_t first = 0; first < inputs.size(); first += batch) {
    std::size_t end = std::min(inputs.size(), first + batch);
    for (std::size_t i = first; i < end; ++i) {
      const Input& in = inputs[i];
      unsigned slot = static_cast<unsigned>(i - first);
      io_uring_sqe* open = io_uring_get_sqe(&ring);
      io_uring_prep_openat_direct(open, in.directory, in.name.c_str(), O_RDONLY, 0, slot);
      open->flags |= IOSQE_IO_LINK;
      open->user_data = 1ull << 40;
      io_uring_sqe* read = io_uring_get_sqe(&ring);
      io_uring_prep_read(read, static_cast<int>(slot), buffers.data() + slot * (16384 + 1),
                         static_cast<unsigned>(in.size + 1), 0);
      // A hard link: the read gives less than asked (the byte past the end
      // is not there), which would cancel a plain link's close.
      read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
      read->user_data = i + 1;
      io_uring_sqe* close = io_uring_get_sqe(&ring);
      io_uring_prep_close_direct(close, slot);
      close->user_data = 0;
    }
    io_uring_submit_and_wait(&ring, static_cast<unsigned>(3 * (end - first)));
    io_uring_cqe* cqe;
    unsigned head;
    unsigned seen = 0;
    io_uring_for_each_cqe(&ring, head, cqe) {
      if (cqe->user_data == 1ull << 40 && cqe->res < 0) std::exit(5);
      if (cqe->user_data != 0 && cqe->user_data < (1ull << 40) &&
          static_cast<std::size_t>(cqe->res) != inputs[cqe->user_data - 1].size) {
        std::fprintf(stderr, "%s: %d (file %llu of %zu bytes)\n",
                     inputs[cqe->user_data - 1].name.c_str(), cqe->res,
                     static_cast<unsigned long long>(cqe->user_data - 1),
                     inputs[cqe->user_data - 1].size);
        std::exit(4);
      }
      ++seen;
    }
    io_uring_cq_advance(&ring, seen);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  io_uring_queue_exit(&ring);
  static_cast<void>(buffer);
  return seconds;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
  unsigned batch = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 64;
  std::vector<Input> inputs;
  walk(open(argv[1], O_RDONLY | O_DIRECTORY), inputs);
  std::vector<char> buffer(16384 + 1);
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = plain(inputs, buffer);
      b = batched(inputs, buffer, batch);
    } else {
      b = batched(inputs, buffer, batch);
      a = plain(inputs, buffer);
    }
    std::printf("%zu files: plain %.3f s, io_uring batches of %u %.3f s\n", inputs.size(), a, batch,
                b);
  }
}
