/*
 * Builds the new archive in a temporary file and swaps it in under the archive's name. open()
 * takes the lock, notes in old_ what the name stands for and creates the temporary; the caller
 * fills it through file(), and commit() checks the name against old_ before replacing it. open_
 * records whether a temporary is still there to remove.
 */
#include "replacing_output.h"

#include "module_error.h"

namespace platform = qdv::platform;

// Runs from the destructor too, after a commit() or an open() that failed early, so the removal
// depends on open_.
void ReplacingOutput::discard() {
  if (open_) qdv::discard_temporary_file(temporary_, directory_);
  open_ = false;
  platform::unlock_editing(lock_);
}

void ReplacingOutput::open(const std::string& archive) {
  archive_ = archive;
  // Through a symbolic link, the file it names is the one replaced.
  qdv::PlaceOfFile place = qdv::place_of_file(platform::link_target(archive));
  name_ = place.name;
  if (place.directory.empty()) {
    directory_ = platform::current_directory();
  } else if (int error = platform::open_directory(place.directory.c_str(), &directory_)) {
    fail_host(archive, error);
  }
  platform::LockResult taken = platform::lock_for_editing(directory_, name_.c_str(), true, &lock_);
  if (taken.outcome == platform::LockOutcome::Failed ||
      taken.outcome == platform::LockOutcome::Interrupted) {
    fail_host(archive, taken.error, "cannot lock: ");
  }
  qdv::Leftovers leftovers;
  leftovers.remove_for(directory_, name_);
  // Looked up under the lock. An error is not fatal here, as the archive may not exist yet.
  old_ = platform::describe_in(directory_, name_.c_str());
  temporary_ = qdv::create_temporary_file(directory_, name_, 0666);
  if (temporary_.host_error != 0) fail_host(archive, temporary_.host_error);
  open_ = true;
  identity_ = platform::facts_of(temporary_.file).identity;
}

void ReplacingOutput::commit() {
  auto cannot = [&](int error) {
    discard();
    fail_host(archive_, error, "cannot write: ");
  };
  // On the disk before it takes the name: a crash leaves the old archive or
  // the whole new one.
  if (int error = platform::sync_file(temporary_.file)) cannot(error);
  bool replaces = old_.error == 0 && old_.kind == platform::FileKind::Plain;
  if (replaces) {
    // The owner first: giving a file away clears its set-ID bits.
    if (int error = platform::set_owner(temporary_.file, old_.owner, old_.group)) cannot(error);
    if (int error = platform::set_permissions(temporary_.file, old_.permissions)) cannot(error);
  }
  platform::FileFacts now = platform::describe_in(directory_, name_.c_str());
  // An archive that was there must still be the same file, and one that was missing must still be
  // missing; any other lookup error counts as a change.
  bool unchanged = old_.error == 0 ? now.error == 0 && now.identity == old_.identity
                                   : platform::names_nothing(now.error);
  if (!unchanged) {
    discard();
    fail(ErrorKind::ArchiveChanged, archive_,
         "changed by another program during this edit; this edit was not written");
  }
  bool in_place = false;
  int error = qdv::put_in_place(temporary_, directory_, name_, true, &in_place);
  // With in_place set the name already stands for the new file, so the error is reported below as
  // written but not made sure.
  if (error != 0 && !in_place) cannot(error);
  open_ = false;
  if (error == 0) error = platform::sync_directory(directory_);
  platform::unlock_editing(lock_);
  if (error != 0) {
    fail_host(archive_, error, "written, but not made sure on the disk: ");
  }
}
