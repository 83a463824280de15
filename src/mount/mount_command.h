#pragma once

// qdv mount: the archive as a read-only file system, on hosts with FUSE.

#include <string>
#include <vector>

struct MountOptions {
  std::string archive;
  std::string mount_point;
  std::vector<std::string> options; // -o words, each a comma-separated list
  bool foreground = false;
};

// Returns the exit status: once the mount serves (or, in the foreground,
// once it is unmounted); 2 before, when it cannot be made.
int run_mount(const MountOptions& options);
