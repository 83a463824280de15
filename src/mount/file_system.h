#pragma once

// The read-only file system of a mounted archive: libfuse's low-level
// requests answered from the tree index and the archive's descriptor.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "mount/tree_index.h"

struct fuse_lowlevel_ops;

namespace qdv::mount {

struct MountedArchive {
  const TreeIndex* index = nullptr;
  int descriptor = -1; // the archive, held open for the whole mount
  // Of several archives in layers: each one's descriptor, which a node's
  // layer picks, and its path.
  const std::vector<int>* layer_descriptors = nullptr;
  const std::vector<std::string>* layer_paths = nullptr;
  struct stat facts {}; // the archive's owner, times and length when mounted
  unsigned owner = 0;   // who mounted it
  unsigned group = 0;
  // Set when the session starts: the kernel opens files and directories
  // without asking, keeping its cache, so that reading a file costs no
  // open and release requests.
  bool kernel_opens = false;
  unsigned max_read = 0; // the -o max_read= the mount was made with, if any
};

const fuse_lowlevel_ops& archive_operations();

} // namespace qdv::mount
