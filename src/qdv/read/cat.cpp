// qdv cat: the named members' bytes to standard output, in the order named;
// a pattern's members in table order.
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "frontend/verdict_words.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/member.h"
#include "qdv/name_pattern.h"
#include "qdv/output_file.h"

namespace {

// Where a named member lies; the last of several of the same name wins, as
// it does when they are extracted. A pattern only notes that it matched:
// its members are written from another pass over the table, so that memory
// does not grow with how many it matches.
struct Wanted {
  bool is_pattern = false;
  bool found = false;
  qdv::Entry entry;
  std::string stored_name;
};

// A NAME with a wildcard of list's globs is a pattern; a member whose name
// holds one is named with it in brackets (`[*]`).
bool is_pattern(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

bool matches(const Wanted& wanted, const std::string& argument, const qdv::Entry& entry) {
  return wanted.is_pattern ? qdv::pattern_selects_name(argument, entry.name, entry.name_length)
                           : qdv::name_equals(argument, entry.name, entry.name_length);
}

// Writes one member to standard output; false when the output has failed,
// which ends the run.
bool write_member(const qdv::ArchiveFile& archive, const qdv::Entry& entry,
                  const unsigned char* name, std::size_t name_length, qdv::File out, int& status) {
  qdv::MemberResult copied = qdv::copy_member(archive, entry, out);
  switch (copied.outcome) {
    case qdv::MemberOutcome::Written:
      return true;
    case qdv::MemberOutcome::Short:
      complain(archive.path, name, name_length, damaged_member_words(copied.bytes, entry.length));
      status = status_incomplete;
      return true;
    case qdv::MemberOutcome::Refused:
    case qdv::MemberOutcome::CannotWrite:
      if (!qdv::platform::reader_went_away(copied.host_error)) {
        complain("standard output: " + qdv::describe_host_error(copied.host_error));
      }
      status = status_incomplete;
      return false;
    case qdv::MemberOutcome::Interrupted:
      qdv::platform::end_as_interrupted();
  }
  return true;
}

} // namespace

int run_cat(const CommandOptions& options) {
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

  // One pass over the table finds every name and whether each pattern
  // matches, before anything is written.
  std::vector<Wanted> wanted(options.patterns.size());
  for (std::size_t i = 0; i < options.patterns.size(); ++i)
    wanted[i].is_pattern = is_pattern(options.patterns[i]);
  qdv::Entry entry;
  while (walk.next(entry)) {
    for (std::size_t i = 0; i < options.patterns.size(); ++i) {
      if (!matches(wanted[i], options.patterns[i], entry)) continue;
      wanted[i].found = true;
      if (wanted[i].is_pattern) continue;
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

  // In the order of the command line; a member named twice, or named and
  // matched, is written each time.
  qdv::File out = qdv::platform::standard_output();
  for (std::size_t i = 0; i < options.patterns.size(); ++i) {
    const Wanted& member = wanted[i];
    if (!member.found) {
      complain(archive.path, options.patterns[i] +
                                 (member.is_pattern ? ": no member matches" : ": no such member"));
      status = status_incomplete;
      continue;
    }
    if (!member.is_pattern) {
      const auto* name = reinterpret_cast<const unsigned char*>(member.stored_name.data());
      if (!write_member(archive, member.entry, name, member.stored_name.size(), out, status)) {
        return status;
      }
      continue;
    }
    if (!walk.rewind()) return status_trouble;
    while (walk.next(entry)) {
      if (!matches(member, options.patterns[i], entry)) continue;
      if (!write_member(archive, entry, entry.name, entry.name_length, out, status)) return status;
    }
    status = walk.finish(status);
    if (status == status_trouble) return status_trouble;
  }
  return status;
}
