#include "qdv/archive.h"

namespace qdv {

ArchiveOpenResult open_archive_file(const char* path, ArchiveFile& archive) {
  archive.path = path;
  ArchiveOpenResult result;
  switch (platform::open_regular_file(path, &archive.file, &archive.identity, &archive.length,
                                      &result.host_error)) {
    case platform::OpenOutcome::Opened:
      result.status = ArchiveOpen::Opened;
      break;
    case platform::OpenOutcome::HostError:
      result.status = ArchiveOpen::CannotOpen;
      break;
    case platform::OpenOutcome::NotPlainFile:
      result.status = ArchiveOpen::NotPlainFile;
      break;
  }
  return result;
}

void close_archive_file(ArchiveFile& archive) {
  platform::close_file(archive.file);
  archive.file = {};
}

} // namespace qdv
