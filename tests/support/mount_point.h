#pragma once

// What the tests of qdv mount share: a skip where this host cannot mount,
// and an archive beside an empty mount point, unmounted when the test ends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fuse_mounts.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace fixture {

// An archive beside an empty `mnt`; whatever is mounted there goes with the
// fixture.
struct Mount : ScratchArchive {
  std::string point = scratch / "mnt";

  explicit Mount(const Archive& archive) : Mount(build_archive(archive)) {}
  explicit Mount(const std::string& bytes) : ScratchArchive(bytes) {
    std::filesystem::create_directory(point);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { unmount(); }

  // Returns once the mount serves, as a script would see it.
  ToolRun mount(std::vector<std::string> options = {}, ToolOptions tool = {}) const {
    std::vector<std::string> words = {"mount"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"ARCHIVE", "mnt"});
    return qdv(words, tool);
  }
  void unmount() const {
    // Lazily, so that a mount whose server is stuck cannot hold the test.
    if (is_mount_point(point)) run_tool({"-u", "-z", point}, {.program = fusermount_program()});
  }
  std::string at(const std::string& relative) const { return point + "/" + relative; }
};

} // namespace fixture

#define SKIP_WITHOUT_FUSE()                                                                        \
  do {                                                                                             \
    std::string why = fixture::no_fuse_here();                                                     \
    if (!why.empty()) GTEST_SKIP() << why;                                                         \
  } while (false)
