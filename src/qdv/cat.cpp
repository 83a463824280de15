// qdv cat: the named members' bytes to standard output, in the order named.
#include <cerrno>
#include <string>
#include <vector>

#include "commands.h"
#include "diagnostics.h"
#include "qdv/member.h"
#include "qdv/name_pattern.h"
#include "status.h"

namespace {

// Where a named member lies; the last of several of the same name wins, as
// it does when they are extracted.
struct Wanted {
  bool found = false;
  qdv::Entry entry;
  std::string stored_name;
};

} // namespace

int run_cat(const CatOptions& options) {
  qdv::ArchiveFile archive;
  qdv::EntryReader reader;
  if (!open_archive_or_complain(options.archive, archive, reader)) return status_trouble;

  // One pass over the table finds them all.
  std::vector<Wanted> wanted(options.names.size());
  qdv::Entry entry;
  while (reader.next(entry)) {
    for (std::size_t i = 0; i < options.names.size(); ++i) {
      if (!qdv::name_equals(options.names[i], entry.name, entry.name_length)) continue;
      wanted[i].found = true;
      wanted[i].entry = entry;
      // The name and record live in the reader's block only until its next read.
      wanted[i].entry.name = nullptr;
      wanted[i].entry.record = nullptr;
      wanted[i].stored_name.assign(reinterpret_cast<const char*>(entry.name), entry.name_length);
    }
  }
  if (!table_read_whole_or_complain(archive, reader)) return status_trouble;

  int status = status_done;
  qdv::platform::File out = qdv::platform::standard_output();
  for (std::size_t i = 0; i < options.names.size(); ++i) {
    if (!wanted[i].found) {
      complain(archive.path, options.names[i] + ": no such member");
      status = status_incomplete;
      continue;
    }
    const Wanted& member = wanted[i];
    qdv::CopyResult copied = qdv::copy_member(archive, member.entry, out);
    switch (copied.status) {
      case qdv::CopyStatus::Complete:
        break;
      case qdv::CopyStatus::Short:
        complain(archive.path, member.stored_name + ": damaged member: " +
                                   std::to_string(copied.bytes) + " of its " +
                                   std::to_string(member.entry.length) + " bytes could be read");
        status = status_incomplete;
        break;
      case qdv::CopyStatus::WriteFailed: {
        int error = qdv::platform::last_host_error();
        if (error != EPIPE) complain("standard output: " + qdv::platform::describe_host_error(error));
        return status_incomplete;
      }
      case qdv::CopyStatus::Interrupted:
        qdv::platform::end_as_interrupted();
    }
  }
  qdv::close_archive_file(archive);
  return status;
}
