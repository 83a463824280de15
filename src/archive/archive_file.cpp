/*
 * Opens an archive for reading and gives its handle a single owner. open_archive_file() stores the
 * handle with the facts taken at opening, a move hands the handle over, and the destructor, move
 * assignment and reopening let go of it through close_archive_file().
 */
#include "qdv/archive.h"

#include <utility>

#include "platform/host.h"

namespace qdv {

ArchiveFile::ArchiveFile(ArchiveFile&& other) noexcept
    : path(other.path), file(std::exchange(other.file, File{})), identity(other.identity),
      length(other.length), modified(other.modified) {}

ArchiveFile& ArchiveFile::operator=(ArchiveFile&& other) noexcept {
  // Without this test, assigning an archive to itself would close its own file.
  if (this != &other) {
    close_archive_file(*this);
    path = other.path;
    file = std::exchange(other.file, File{});
    identity = other.identity;
    length = other.length;
    modified = other.modified;
  }
  return *this;
}

ArchiveFile::~ArchiveFile() { close_archive_file(*this); }

ArchiveOpenResult open_archive_file(const char* path, ArchiveFile& archive) {
  // A reused archive drops its old file first, so a failed open does not leave the old handle
  // behind.
  close_archive_file(archive);
  archive.path = path;
  platform::OpenedFile opened = platform::open_for_reading(path);
  if (opened.facts.error != 0) return {ArchiveOpen::CannotOpen, opened.facts.error};
  if (opened.facts.kind != platform::FileKind::Plain) return {ArchiveOpen::NotPlainFile, 0};
  archive.file = opened.file;
  archive.identity = opened.facts.identity;
  archive.length = opened.facts.length;
  archive.modified = opened.facts.modified;
  return {ArchiveOpen::Opened, 0};
}

void close_archive_file(ArchiveFile& archive) {
  if (archive.file.handle != -1) platform::close_file(archive.file);
  archive.file = {};
}

} // namespace qdv
