/*
 * Two memory files serve the whole process: one holds the current input, the other stands in for
 * descriptor 1 and collects what a walk prints. Setup must run first, since the other functions
 * use both files. A failed step aborts, which the fuzzer sees as a crash.
 */
#include "fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/host.h"
#include "qdvextract/command_line.h"
#include "qdvextract/walk.h"

static int archive_fd = -1;
static std::string archive_path;

void fuzz_setup() {
  qdv::platform::prepare_process();
  int output = memfd_create("qdv-stdout", 0);
  archive_fd = memfd_create("qdv-archive", 0);
  if (output < 0 || archive_fd < 0 || dup2(output, 1) < 0) std::abort();
  archive_path = "/proc/self/fd/" + std::to_string(archive_fd);
}

qdv::ArchiveFile open_input_as_archive(const std::uint8_t* data, std::size_t size) {
  // Emptied first, or a shorter input would keep the tail of a longer one before it.
  if (ftruncate(archive_fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(archive_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  qdv::ArchiveFile archive;
  require(open_archive(archive_path.c_str(), archive), "the input opens as an archive");
  return archive;
}

int walk_as_the_tool_does(RunState& state, const qdv::ArchiveFile& archive) {
  // Standard output is the capture here.
  static Messages messages;
  qdv::ProtectedFiles keep;
  keep.archive = archive.identity;
  int outcome = walk_entry_table(state, archive, keep, messages);
  require(messages.flush(), "output to memory never fails");
  return outcome;
}

std::string take_standard_output() {
  off_t size = lseek(1, 0, SEEK_END);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && pread(1, text.data(), text.size(), 0) != size) std::abort();
  // Truncating leaves the offset alone; without the seek, the next write would land past a gap of
  // zero bytes.
  if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) std::abort();
  return text;
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
