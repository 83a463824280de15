#include "edit/archive_output.h"

#include <vector>

#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "platform/host.h"

bool ArchiveOutput::open(const std::string& archive, bool wait) {
  archive_ = archive;
  qdv::ReplaceResult locked = output_.lock(archive, false);
  if (locked.step == qdv::ReplaceStep::Busy && wait) {
    warn(archive.c_str(), "waiting for another edit to finish");
    locked = output_.lock(archive, true);
  }
  switch (locked.step) {
    case qdv::ReplaceStep::Done:
      break;
    case qdv::ReplaceStep::Busy:
      complain(archive.c_str(), "another edit is under way; not waiting (--no-wait)");
      return false;
    case qdv::ReplaceStep::Interrupted:
      qdv::platform::end_as_interrupted();
    case qdv::ReplaceStep::Lock:
      complain(archive.c_str(), "cannot lock: " + qdv::describe_host_error(locked.host_error));
      return false;
    default:
      complain(archive.c_str(), qdv::describe_host_error(locked.host_error));
      return false;
  }
  std::vector<std::string> removed;
  qdv::ReplaceResult created = output_.create(&removed);
  for (const std::string& hidden : removed)
    warn(hidden.c_str(), leftover_removed);
  if (created.step != qdv::ReplaceStep::Done) {
    complain(archive.c_str(), qdv::describe_host_error(created.host_error));
    return false;
  }
  return true;
}

int ArchiveOutput::commit() {
  qdv::ReplaceResult durable = output_.make_durable();
  if (durable.step != qdv::ReplaceStep::Done) {
    complain(archive_.c_str(), "cannot write: " + qdv::describe_host_error(durable.host_error));
    return status_trouble;
  }
  if (qdv::platform::interrupt_requested()) {
    discard();
    qdv::platform::end_as_interrupted();
  }
  qdv::ReplaceResult placed = output_.put_in_place();
  switch (placed.step) {
    case qdv::ReplaceStep::Done:
      return status_done;
    case qdv::ReplaceStep::Changed:
      complain(archive_.c_str(), "changed by another program during this edit; this edit was not "
                                 "written");
      return status_trouble;
    case qdv::ReplaceStep::SyncDirectory:
      // The new archive stands where the old one did: said as such, not as
      // a run that changed nothing.
      complain(archive_.c_str(), "written, but not made sure on the disk: " +
                                     qdv::describe_host_error(placed.host_error));
      return status_incomplete;
    default:
      complain(archive_.c_str(), qdv::describe_host_error(placed.host_error));
      return status_trouble;
  }
}
