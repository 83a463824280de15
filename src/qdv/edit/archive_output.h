#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "qdv/host_types.h"
#include "qdv/temporary_file.h"

// The archive a command writes: a temporary file in the directory of the
// archive it replaces, made durable and put in place over it in one step
// only when complete, with the old archive's permissions, owner and group
// where the user may give them (a new archive's are 0666 less the umask, and
// the user's). Until then the old archive stays as it was; a kill leaves no
// temporary file where the host has unnamed files. Dropped without
// commit(), the temporary goes.
//
// From open() to the end, the archive's name is held against every other
// qdv edit of it (platform::lock_for_editing), so that two edits at once
// never lose one: the second waits for the first, and reads what it wrote.
// A program that does not wait its turn is caught at the end instead: an
// archive that is no longer the file that was read is never replaced.
class ArchiveOutput {
public:
  ArchiveOutput() = default;
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;
  ~ArchiveOutput();

  // Takes the hold on the archive's name, waiting for another edit to
  // finish (and saying so once) with `wait`, and makes the temporary file.
  // Says why not and returns false when another edit holds it and `wait`
  // is false, or no temporary file can be made. An interrupt while waiting
  // ends the run as the interrupt would.
  bool open(const std::string& archive, bool wait);

  qdv::File file() const { return temporary_.file; }
  // The archive it replaces, if one stands there.
  bool replaces() const { return replaces_; }
  const qdv::FileIdentity& replaced() const { return replaced_; }
  const qdv::FileIdentity& identity() const { return identity_; }

  // Syncs, puts in place and syncs the directory, and returns the run's
  // status: done; trouble, said, when a step before the rename failed or
  // the archive is no longer what stood there at open() (the old archive
  // untouched, the edit written nowhere); incomplete, said, when the
  // archive is in place but a step after it failed. An interrupt before
  // the archive is in place ends the run as the interrupt would, with the
  // old archive untouched.
  int commit();

  // Throws the temporary file away now (a run that stops early), and lets
  // go of the archive's name.
  void discard();

private:
  bool lock(bool wait);
  // Whether the name still leads to what stood there at open(), or still
  // to nothing.
  bool unchanged() const;

  std::string archive_;
  std::string name_;
  qdv::Directory directory_;
  qdv::platform::EditLock lock_;
  qdv::TemporaryFile temporary_;
  bool open_ = false;
  bool stood_ = false; // something stood at the name at open()
  bool replaces_ = false;
  qdv::FileIdentity replaced_;
  unsigned replaced_permissions_ = 0;
  std::uint32_t replaced_owner_ = 0;
  std::uint32_t replaced_group_ = 0;
  qdv::FileIdentity identity_;
};
