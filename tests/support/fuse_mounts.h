#pragma once

// What a test of `qdv mount` needs of the host (Linux, with libfuse 3):
// whether it can mount at all, and a lazy unmount that no stuck server can
// hold up.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

inline void unmount_lazily(const std::string& point) {
  if (is_mount_point(point)) run_tool({"-u", "-z", point}, {.program = fusermount_program()});
}

} // namespace fixture
