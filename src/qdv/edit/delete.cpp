// qdv delete: the archive without the members the patterns match, every
// other member and every byte the format leaves uninterpreted kept; written
// aside and put in place as create does, and not at all when nothing matched.
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "edit/archive_output.h"
#include "edit/disk_inputs.h"
#include "edit/edit_report.h"
#include "edit/kept_member.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "frontend/worker_count.h"
#include "name_option.h"
#include "pattern_selection.h"
#include "platform/host.h"
#include "qdv/archive_writer.h"
#include "qdv/kept_members.h"

int run_delete(const CommandOptions& options) {
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  PatternSelection selection(options.patterns);
  std::vector<std::string> excluded;
  if (!read_exclusions(options.exclude, options.exclude_from, excluded)) return status_trouble;
  selection.exclude(std::move(excluded));
  // The archive's name held first, so that the archive read is the one
  // every earlier edit left. A dry run holds nothing and writes nothing.
  ArchiveOutput out;
  if (!options.dry_run && !out.open(options.archive, options.wait)) return status_trouble;
  ArchiveWalk walk;
  if (!walk.open(options.archive)) return status_trouble;
  qdv::ArchivePlan plan;
  plan.carry_header(walk.reader().header());
  // A few dozen bytes a member, taken as members are read: never for the
  // count the header claims.
  qdv::KeptMembers members(walk.archive());
  EditReport report(options, names);
  bool any_deleted = false;
  qdv::Entry entry;
  std::string converted;
  while (walk.next(entry)) {
    // Patterns match the names as the user sees them; a name the set
    // cannot decode is matched by none, and kept.
    qdv::Entry matched = entry;
    bool decoded = true;
    if (names.converts()) {
      decoded = names.to_display(entry.name, entry.name_length, converted) ==
                qdv::NameConversion::Converted;
      matched.name = reinterpret_cast<const unsigned char*>(converted.data());
      matched.name_length = converted.size();
    }
    bool selected = decoded && selection.selects(matched);
    if (selected) {
      any_deleted = true;
      report.member(EditReport::Change::Deleted, qdv::stored_name(*entry.record), entry.length);
    } else if (!keep_member(options.archive, entry, plan, members)) {
      return abandoned(out);
    }
  }
  if (walk.finish(status_done) != status_done) return abandoned(out);
  bool all_used = selection.all_used_or_complain(walk.archive().path);
  if (!report.finish()) return abandoned(out);
  if (!any_deleted) return status_incomplete;
  if (options.dry_run) return all_used ? status_done : status_incomplete;

  qdv::WriteResult written =
      qdv::write_archive(plan, members, out.file(), workers_for(options.jobs));
  if (written.outcome == qdv::WriteOutcome::Interrupted) {
    complain(options.archive.c_str(), edit_interrupted_words);
  }
  if (!written_or_complain(written, nullptr, nullptr, options.archive)) return abandoned(out);
  walk.close();
  if (int status = out.commit(); status != status_done) return status;
  return all_used ? status_done : status_incomplete;
}
