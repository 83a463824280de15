#pragma once

#include <string>

#include "qdv/host_types.h"

namespace qdv {

// A new file beside `target`, in its directory under a hidden name of its
// own, open for writing, readable and writable by all less the umask: an
// archive is written there and renamed over `target` only when complete.
struct TemporaryFile {
  File file;
  std::string path;
  int host_error = 0; // when none could be made
};

TemporaryFile create_temporary_beside(const std::string& target);

} // namespace qdv
