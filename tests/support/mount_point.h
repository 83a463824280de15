#pragma once

// What the tests of qdv mount share: whether this host can mount, and an
// archive beside an empty mount point, unmounted when the test ends.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace fixture {

inline std::string fusermount_program() {
  for (const char* path : {"/usr/bin/fusermount3", "/bin/fusermount3"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

// Whether this host can mount at all; the reason when not.
inline std::string no_fuse_here() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse on this host";
  if (fusermount_program().empty()) return "no fusermount3 on this host (Debian: fuse3)";
  return "";
}

inline bool is_mount_point(const std::string& path) {
  struct stat here {};
  struct stat above {};
  return stat(path.c_str(), &here) == 0 && stat((path + "/..").c_str(), &above) == 0 &&
         here.st_dev != above.st_dev;
}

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
