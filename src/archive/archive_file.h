#pragma once

#include <cstdint>

#include "platform/file.h"

// The archive of a run, open from the front end's open until the end of the
// run. Every read names its absolute position, so no user of the handle
// depends on where another left the file position.
struct ArchiveFile {
  const char* path = nullptr; // as typed, for messages
  platform::File file;
  platform::FileIdentity identity; // so that extraction never overwrites it
  std::uint64_t length = 0;
};
