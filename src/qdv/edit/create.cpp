// qdv create: an archive from files, in the order given, written to a
// temporary file beside ARCHIVE and renamed over it only when complete, so
// that a failure never leaves a half-written archive where a good one stood.
#include <string>

#include "commands.h"
#include "edit/archive_output.h"
#include "edit/disk_inputs.h"
#include "edit/like_archive.h"
#include "edit/metered_source.h"
#include "frontend/diagnostics.h"
#include "frontend/progress.h"
#include "frontend/status.h"
#include "frontend/worker_count.h"
#include "name_option.h"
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

} // namespace

int run_create(const CommandOptions& options) {
  if (!inputs_given_or_complain("create", options.inputs)) return status_trouble;
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  ArchiveOutput out;
  if (!out.open(options.archive, options.wait)) return status_trouble;
  LikeArchive like;
  if (!options.like.empty() && !like.open(options.like)) return status_trouble;
  // The file the archive will replace is never one of its members.
  DiskInputs inputs(options.directory, out.replaced(), out.replaces(), out.identity(),
                    options.like.empty() ? nullptr : &like, &names);
  if (!inputs.exclude_all(options.exclude, options.exclude_from))
    return refused_whole(out, options.archive);
  if (!inputs.add_all(options.inputs, options.null_separated))
    return refused_whole(out, options.archive);
  // Named as its own only input, the archive stays as it is: an empty one
  // in its place is nobody's wish.
  if (inputs.plan().count() == 0 && inputs.archive_met()) return status_incomplete;
  DiskMembers members(inputs);
  unsigned workers = workers_for(options.jobs);
  ProgressMeter meter({inputs.plan().count(), planned_bytes(inputs.plan())},
                      progress_wanted(options.no_progress));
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
  if (status == status_trouble) complain(options.archive.c_str(), "nothing written");
  return inputs.status_after(status);
}
