#pragma once

#include <cstdint>

#include "qdv/host_types.h"

namespace qdv {

// An open archive, which closes itself. Every read names its absolute
// position, so no user of the handle depends on where another left the file
// position.
struct ArchiveFile {
  const char* path = nullptr; // as given, for messages
  File file;
  FileIdentity identity; // so that extraction never overwrites it
  std::uint64_t length = 0;
  // When its bytes last changed, in the host's own ticks: the time of every
  // member, which the format does not keep, for comparing with a file's.
  std::int64_t modified = 0;

  ArchiveFile() = default;
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ArchiveFile(ArchiveFile&& other) noexcept;
  ArchiveFile& operator=(ArchiveFile&& other) noexcept;
  ~ArchiveFile();
};

enum class ArchiveOpen {
  Opened,
  CannotOpen,   // the host refused; `host_error` says why
  NotPlainFile, // a directory, FIFO, device: nothing to read a table from
};

struct ArchiveOpenResult {
  ArchiveOpen status = ArchiveOpen::CannotOpen;
  int host_error = 0;
};

// Opens an existing plain file for reading, never creating anything and
// never waiting (a FIFO with no writer).
ArchiveOpenResult open_archive_file(const char* path, ArchiveFile& archive);

// Closes the archive before its owner goes.
void close_archive_file(ArchiveFile& archive);

} // namespace qdv
