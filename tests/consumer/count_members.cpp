// Prints how many members an archive holds and how many bytes they take.
#include <cstdio>

#include "qdv/archive.h"
#include "qdv/entry_table.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  qdv::ArchiveFile archive;
  if (qdv::open_archive_file(argv[1], archive).status != qdv::ArchiveOpen::Opened) return 2;
  qdv::EntryReader reader;
  if (reader.open(archive) != qdv::TableStatus::Ready) return 2;
  unsigned long long members = 0, bytes = 0;
  qdv::Entry entry;
  while (reader.next(entry)) {
    ++members;
    bytes += entry.length;
  }
  std::printf("%llu members, %llu bytes\n", members, bytes);
  qdv::close_archive_file(archive);
  return reader.status() == qdv::TableStatus::Ready ? 0 : 1;
}
