#include "diagnostics.h"

#include <cerrno>
#include <cstdio>

void complain(const std::string& reason) { std::fprintf(stderr, "qdv: %s\n", reason.c_str()); }

void complain(const char* archive, const std::string& reason) {
  std::fprintf(stderr, "qdv: %s: %s\n", archive, reason.c_str());
}

void complain(const char* archive, const unsigned char* name, std::size_t length,
              const std::string& reason) {
  std::fprintf(stderr, "qdv: %s: ", archive);
  std::fwrite(name, 1, length, stderr);
  std::fprintf(stderr, ": %s\n", reason.c_str());
}

static bool open_table_or_complain(const qdv::ArchiveFile& archive, qdv::EntryReader& reader);

bool open_archive_or_complain(const std::string& path, qdv::ArchiveFile& archive,
                              qdv::EntryReader& reader) {
  qdv::ArchiveOpenResult opened = qdv::open_archive_file(path.c_str(), archive);
  switch (opened.status) {
    case qdv::ArchiveOpen::Opened:
      return open_table_or_complain(archive, reader);
    case qdv::ArchiveOpen::CannotOpen:
      complain(path.c_str(), qdv::platform::describe_host_error(opened.host_error));
      return false;
    case qdv::ArchiveOpen::NotPlainFile:
      complain(path.c_str(), "not a plain file");
      return false;
  }
  return false;
}

static bool open_table_or_complain(const qdv::ArchiveFile& archive, qdv::EntryReader& reader) {
  switch (reader.open(archive)) {
    case qdv::TableStatus::Ready:
      return true;
    case qdv::TableStatus::DoesNotFit:
      complain(archive.path, "damaged archive: the entry table does not fit the file");
      return false;
    case qdv::TableStatus::ReadFailed:
      complain(archive.path, "damaged archive: the header could not be read");
      return false;
    case qdv::TableStatus::NoMemory:
      complain(archive.path, "not enough memory for the entry table");
      return false;
  }
  return false;
}

bool table_read_whole_or_complain(const qdv::ArchiveFile& archive, const qdv::EntryReader& reader) {
  if (reader.status() != qdv::TableStatus::ReadFailed) return true;
  complain(archive.path, "damaged archive: the entry table could not be read to its end");
  return false;
}

bool flush_or_complain(qdv::OutputBuffer& out) {
  if (out.flush()) return true;
  // A reader that has gone (`qdv list | head`) wants no word about it.
  if (out.error_code() != EPIPE) {
    complain("standard output: " + qdv::platform::describe_host_error(out.error_code()));
  }
  return false;
}
