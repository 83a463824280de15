#include "edit/archive_output.h"

#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "platform/host.h"

namespace platform = qdv::platform;

ArchiveOutput::~ArchiveOutput() { discard(); }

void ArchiveOutput::discard() {
  if (open_) qdv::discard_temporary_file(temporary_, directory_);
  open_ = false;
  platform::unlock_editing(lock_);
}

bool ArchiveOutput::lock(bool wait) {
  platform::LockResult taken = platform::lock_for_editing(directory_, name_.c_str(), false, &lock_);
  if (taken.outcome == platform::LockOutcome::Busy && wait) {
    warn(archive_.c_str(), "waiting for another edit to finish");
    taken = platform::lock_for_editing(directory_, name_.c_str(), true, &lock_);
  }
  switch (taken.outcome) {
    case platform::LockOutcome::Taken:
    case platform::LockOutcome::Unsupported: // the check at the end still stands
      return true;
    case platform::LockOutcome::Busy:
      complain(archive_.c_str(), "another edit is under way; not waiting (--no-wait)");
      return false;
    case platform::LockOutcome::Interrupted:
      platform::end_as_interrupted();
    case platform::LockOutcome::Failed:
      complain(archive_.c_str(), "cannot lock: " + qdv::describe_host_error(taken.error));
      return false;
  }
  return false;
}

bool ArchiveOutput::open(const std::string& archive, bool wait) {
  archive_ = archive;
  // An archive named through a symbolic link is the file the link names:
  // that is the one replaced, and the link stays.
  qdv::PlaceOfFile place = qdv::place_of_file(platform::link_target(archive));
  name_ = place.name;
  if (place.directory.empty()) {
    directory_ = platform::current_directory();
  } else if (int error = platform::open_directory(place.directory.c_str(), &directory_)) {
    complain(archive.c_str(), qdv::describe_host_error(error));
    return false;
  }
  if (!lock(wait)) return false;
  qdv::Leftovers leftovers;
  for (const std::string& hidden : leftovers.remove_for(directory_, name_))
    warn((place.directory + hidden).c_str(), leftover_removed);
  platform::FileFacts old = platform::describe_in(directory_, name_.c_str());
  stood_ = old.error == 0;
  replaces_ = stood_ && old.kind == platform::FileKind::Plain;
  replaced_ = old.identity;
  replaced_permissions_ = old.permissions;
  replaced_owner_ = old.owner;
  replaced_group_ = old.group;
  temporary_ = qdv::create_temporary_file(directory_, name_, 0666);
  if (temporary_.host_error != 0) {
    complain(archive.c_str(), qdv::describe_host_error(temporary_.host_error));
    return false;
  }
  open_ = true;
  identity_ = platform::facts_of(temporary_.file).identity;
  return true;
}

bool ArchiveOutput::unchanged() const {
  platform::FileFacts now = platform::describe_in(directory_, name_.c_str());
  if (stood_) return now.error == 0 && now.identity == replaced_;
  return platform::names_nothing(now.error);
}

int ArchiveOutput::commit() {
  auto cannot = [&](const char* what, int error) {
    complain(archive_.c_str(), what + qdv::describe_host_error(error));
    return status_trouble;
  };
  // On the disk before it takes the name, so that a crash leaves the old
  // archive or the whole new one, never an empty file.
  if (int error = platform::sync_file(temporary_.file)) return cannot("cannot write: ", error);
  if (replaces_) {
    // The owner first: giving a file away clears its set-ID bits.
    if (int error = platform::set_owner(temporary_.file, replaced_owner_, replaced_group_)) {
      return cannot("cannot write: ", error);
    }
    if (int error = platform::set_permissions(temporary_.file, replaced_permissions_)) {
      return cannot("cannot write: ", error);
    }
  }
  if (platform::interrupt_requested()) {
    discard();
    platform::end_as_interrupted();
  }
  // Another qdv waits its turn; a program that did not may have put a file
  // of its own there meanwhile, which this edit, made from the old one,
  // must not replace.
  if (!unchanged()) {
    discard();
    complain(archive_.c_str(), "changed by another program during this edit; this edit was not "
                               "written");
    return status_trouble;
  }
  bool in_place = false;
  int error = qdv::put_in_place(temporary_, directory_, name_, true, &in_place);
  if (error != 0 && !in_place) return cannot("", error);
  open_ = false;
  // Past this point the new archive stands where the old one did: a
  // failure is said as such, not as a run that changed nothing.
  if (error == 0) error = platform::sync_directory(directory_);
  platform::unlock_editing(lock_);
  if (error != 0) {
    complain(archive_.c_str(),
             "written, but not made sure on the disk: " + qdv::describe_host_error(error));
    return status_incomplete;
  }
  return status_done;
}
