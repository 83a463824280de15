#pragma once

#include <string>

#include "qdv/host_types.h"
#include "qdv/temporary_file.h"

// The archive a command writes: a temporary file in the directory of the
// archive it replaces, made durable and put in place over it in one step
// only when complete, with the old archive's permissions (a new archive's
// are 0666 less the umask). Until then the old archive stays as it was; a
// kill leaves no temporary file where the host has unnamed files. Dropped
// without commit(), the temporary goes.
class ArchiveOutput {
public:
  ArchiveOutput() = default;
  ArchiveOutput(const ArchiveOutput&) = delete;
  ArchiveOutput& operator=(const ArchiveOutput&) = delete;
  ~ArchiveOutput();

  // Says why not and returns false when no temporary file can be made.
  bool open(const std::string& archive);

  qdv::File file() const { return temporary_.file; }
  // The archive it replaces, if one stands there.
  bool replaces() const { return replaces_; }
  const qdv::FileIdentity& replaced() const { return replaced_; }
  const qdv::FileIdentity& identity() const { return identity_; }

  // Syncs, puts in place and syncs the directory, and returns the run's
  // status: done; trouble, said, when a step before the rename failed (the
  // old archive untouched); incomplete, said, when the archive is in place
  // but a step after it failed. An interrupt before the archive is in place
  // ends the run as the interrupt would, with the old archive untouched.
  int commit();

  // Throws the temporary file away now (a run that stops early).
  void discard();

private:
  std::string archive_;
  std::string name_;
  qdv::Directory directory_;
  qdv::TemporaryFile temporary_;
  bool open_ = false;
  bool replaces_ = false;
  qdv::FileIdentity replaced_;
  unsigned replaced_permissions_ = 0;
  qdv::FileIdentity identity_;
};
