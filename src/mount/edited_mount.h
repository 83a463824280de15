#pragma once

// The file system of a mount of several archives in load order, or of one
// that can be written: libfuse's low-level requests answered from the edit
// tree under one lock, the bytes from each layer's archive or from the
// staging directory. Only a mount that can be written changes anything,
// and only in the last archive: a file that an earlier one holds can be
// changed (its bytes go to the last), never removed or renamed.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "mount/edit_tree.h"
#include "mount/staging.h"

struct fuse_lowlevel_ops;

namespace qdv::mount {

struct EditedMount {
  std::mutex lock;
  EditTree tree;
  Staging* staging = nullptr; // with a mount that can be written
  bool writable = false;
  bool fold_lookups = false;
  std::vector<int> layer_descriptors; // each archive, held open for the whole mount
  std::vector<std::string> layer_paths;
  std::uint8_t last_layer = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned max_read = 0;           // the -o max_read= the mount was made with, if any
  std::uint64_t archive_bytes = 0; // for statfs
  // How many times each file is open now, for as long as it is.
  std::unordered_map<std::uint32_t, std::uint32_t> open_counts;
  // Files open for writing, which a commit waits for.
  std::uint32_t writers = 0;
};

const fuse_lowlevel_ops& edited_operations();

} // namespace qdv::mount
