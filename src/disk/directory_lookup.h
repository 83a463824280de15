#pragma once

#include <string>

#include "platform/host.h"
#include "qdv/host_types.h"

namespace qdv {

// Files named by whole paths, looked up from their directory held open
// while the paths keep naming the same one: a tree in order names hundreds
// of files of one directory in a row, and the host then finds only the last
// level of each, not every level again. A path of another directory than
// the one before goes whole, so that a list in no order costs no more.
class DirectoryLookup {
public:
  platform::FileFacts describe(const std::string& path);
  platform::OpenedFile open_for_reading(const std::string& path);
  // As platform::open_unexamined: the host's error.
  int open_unexamined(const std::string& path, File* file);

private:
  // The directory to find `path`'s last level from, with `*name` that
  // level; null when `path` goes whole.
  const Directory* directory_of(const std::string& path, const char** name);

  std::string last_; // the directory part of the path before
  Directory held_;
  bool holding_ = false;
  bool cannot_hold_ = false; // the directory would not open: its paths go whole
};

} // namespace qdv
