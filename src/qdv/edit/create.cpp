// qdv create: an archive from files, in the order given, written to a
// temporary file beside ARCHIVE and renamed over it only when complete, so
// that a failure never leaves a half-written archive where a good one stood.
#include <string>

#include "commands.h"
#include "edit/archive_output.h"
#include "edit/disk_inputs.h"
#include "edit/edit_report.h"
#include "edit/like_archive.h"
#include "edit/metered_source.h"
#include "frontend/diagnostics.h"
#include "frontend/progress.h"
#include "frontend/status.h"
#include "frontend/worker_count.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/archive_writer.h"

namespace {

// The files given cannot all be an archive, or it could not be written: the
// temporary goes, so no file is left behind and an old archive stays as it
// was. (An interrupt ends the run before a word is said.)
int refused_whole(ArchiveOutput& out, const std::string& archive) {
  int status = abandoned(out);
  complain(archive.c_str(), "nothing written");
  return status;
}

// With -v or --json, a line for each member of the plan; false, said, when
// standard output refused them.
bool report_added(const CommandOptions& options, const qdv::NameCharset& names,
                  const DiskInputs& inputs) {
  EditReport report(options, names);
  for (std::uint32_t i = 0; i < inputs.plan().count(); ++i)
    report.member(EditReport::Change::Added, inputs.plan().name(i), inputs.plan().length(i));
  return report.finish();
}

} // namespace

int run_create(const CommandOptions& options) {
  if (!inputs_given_or_complain("create", options.inputs)) return status_trouble;
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  // A dry run holds nothing and writes nothing; the file the archive would
  // replace is still no member.
  ArchiveOutput out;
  qdv::FileIdentity replaced;
  bool replaces = false;
  if (options.dry_run) {
    qdv::platform::FileFacts stands = qdv::platform::describe_path(options.archive.c_str());
    replaces = stands.error == 0;
    replaced = stands.identity;
  } else if (out.open(options.archive, options.wait)) {
    replaces = out.replaces();
    replaced = out.replaced();
  } else {
    return status_trouble;
  }
  LikeArchive like;
  if (!options.like.empty() && !like.open(options.like)) return status_trouble;
  // The file the archive will replace is never one of its members.
  DiskInputs inputs(options.directory, replaced, replaces, out.identity(),
                    options.like.empty() ? nullptr : &like, &names);
  if (!inputs.exclude_all(options.exclude, options.exclude_from))
    return refused_whole(out, options.archive);
  unsigned workers = workers_for(options.jobs);
  inputs.list_with(workers);
  if (!inputs.add_all(options.inputs, options.null_separated))
    return refused_whole(out, options.archive);
  // Named as its own only input, the archive stays as it is: an empty one
  // in its place is nobody's wish.
  if (inputs.plan().count() == 0 && inputs.archive_met()) return status_incomplete;
  // A dry run says what it would store; a run says what it stored, once
  // the archive stands, and nothing of members a failure kept out of it.
  if (options.dry_run)
    return report_added(options, names, inputs) ? inputs.status_after(status_done) : status_trouble;
  DiskMembers members(inputs);
  ProgressMeter meter({inputs.plan().count(), planned_bytes(inputs.plan())},
                      progress_wanted(options.no_progress || options.quiet));
  MeteredSource metered(members, inputs.plan(), meter);
  qdv::WriteResult written = qdv::write_archive(inputs.plan(), metered, out.file(), workers);
  meter.finish();
  if (written.outcome == qdv::WriteOutcome::Interrupted) {
    complain(options.archive.c_str(), edit_interrupted_words);
  }
  if (!written_or_complain(written, &members, &inputs, options.archive)) {
    return refused_whole(out, options.archive);
  }
  int status = out.commit();
  if (status == status_trouble) {
    complain(options.archive.c_str(), "nothing written");
    return status_trouble;
  }
  // The lines that standard output refused are said so; the archive stands.
  if (!report_added(options, names, inputs)) return status_trouble;
  return inputs.status_after(status);
}
