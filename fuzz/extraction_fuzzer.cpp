// Extracts the input as an archive, all members and then a selection, in a
// scratch directory. Nothing may appear outside it, and no extracted file may
// be longer than the input, since only bytes of the archive are written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "qdvextract/command_line.h"
#include "qdvextract/walk.h"

static std::string scratch;
static std::string work;
static int home = -1; // the fuzzer's own directory, where its corpus paths lead

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_setup();
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary ? temporary : "/tmp") + "/qdv-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  work = scratch + "/work";
  home = open(".", O_RDONLY | O_DIRECTORY);
  if (home < 0 || mkdir(work.c_str(), 0700) != 0) std::abort();
  // The scratch directory goes when the fuzzer ends normally.
  std::atexit([] {
    rmdir(work.c_str());
    rmdir(scratch.c_str());
  });
  return 0;
}

// Checks and empties the work directory; checks that it is all there is.
static void check_and_clear(std::size_t input_size) {
  DIR* directory = opendir(".");
  require(directory != nullptr, "the work directory is readable");
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    require(lstat(name.c_str(), &info) == 0, "an extracted file can be examined");
    require(S_ISREG(info.st_mode), "only plain files are created");
    require(static_cast<std::uint64_t>(info.st_size) <= input_size,
            "no extracted file is longer than the archive");
    unlink(name.c_str());
  }
  closedir(directory);

  directory = opendir(scratch.c_str());
  require(directory != nullptr, "the scratch directory is readable");
  int others = 0;
  while (dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "work") ++others;
  }
  closedir(directory);
  require(others == 0, "nothing is written outside the work directory");
}

static void extract(const std::uint8_t* data, std::size_t size, RunMode mode, const char* pattern) {
  qdv::ArchiveFile archive = open_input_as_archive(data, size);
  RunState state;
  state.mode = mode;
  prepare_pattern(state, pattern);
  int outcome = walk_as_the_tool_does(state, archive);
  qdv::close_archive_file(archive);
  take_standard_output();
  require(outcome == run_stopped || outcome == run_complete || outcome == run_incomplete,
          "the walk ends with a known outcome");
  check_and_clear(size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Extraction writes into the current directory; the fuzzer's own files stay
  // where it was started.
  if (chdir(work.c_str()) != 0) std::abort();
  extract(data, size, RunMode::ExtractAll, "");
  // The selection's pattern comes from the input too, so that both
  // comparisons meet names that match and names that nearly do.
  char pattern[3] = {0, 0, 0};
  if (size > 0) pattern[0] = static_cast<char>(data[size - 1]);
  if (size > 1) pattern[1] = static_cast<char>(data[size - 2]);
  extract(data, size, size % 2 ? RunMode::ExtractByPrefix : RunMode::ExtractBySuffix, pattern);
  if (fchdir(home) != 0) std::abort();
  return 0;
}
