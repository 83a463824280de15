// qdv cat: the named members' bytes to standard output, in the order named.
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "diagnostics.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/member.h"
#include "qdv/name_pattern.h"
#include "qdv/output_file.h"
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
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  ArchiveWalk walk({}, nullptr, &names);
  if (!walk.open(options.archive)) return status_trouble;
  const qdv::ArchiveFile& archive = walk.archive();
  // `qdv cat a.qdv NAME >> a.qdv` would write into what it reads.
  qdv::ProtectedFiles keep = qdv::protect_archive_and_output(archive);
  if (keep.has_output && keep.output == keep.archive) {
    complain(archive.path, "refused: standard output is the archive itself");
    return status_incomplete;
  }

  // One pass over the table finds them all.
  std::vector<Wanted> wanted(options.names.size());
  qdv::Entry entry;
  while (walk.next(entry)) {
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
  // A name left out (--names) leaves the named members to write.
  int status = walk.finish(status_done);
  if (status == status_trouble) return status_trouble;

  qdv::File out = qdv::platform::standard_output();
  for (std::size_t i = 0; i < options.names.size(); ++i) {
    if (!wanted[i].found) {
      complain(archive.path, options.names[i] + ": no such member");
      status = status_incomplete;
      continue;
    }
    const Wanted& member = wanted[i];
    qdv::MemberResult copied = qdv::copy_member(archive, member.entry, out);
    switch (copied.outcome) {
      case qdv::MemberOutcome::Written:
        break;
      case qdv::MemberOutcome::Short:
        complain(archive.path, reinterpret_cast<const unsigned char*>(member.stored_name.data()),
                 member.stored_name.size(),
                 "damaged member: " + std::to_string(copied.bytes) + " of its " +
                     std::to_string(member.entry.length) + " bytes could be read");
        status = status_incomplete;
        break;
      case qdv::MemberOutcome::Refused:
      case qdv::MemberOutcome::CannotWrite:
        if (!qdv::platform::reader_went_away(copied.host_error)) {
          complain("standard output: " + qdv::describe_host_error(copied.host_error));
        }
        return status_incomplete;
      case qdv::MemberOutcome::Interrupted:
        qdv::platform::end_as_interrupted();
    }
  }
  return status;
}
