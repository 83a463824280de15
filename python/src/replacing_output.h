#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"
#include "qdv/host_types.h"
#include "qdv/temporary_file.h"

// The file an archive is written into: a temporary beside the archive it
// replaces, made durable and renamed over it only once complete, with the
// old archive's permissions, owner and group. The archive's name is held
// against every other edit (platform::lock_for_editing) from open() to the
// end, as qdv's edits hold it, so that none is lost; an archive replaced
// meanwhile by a program that takes no hold is never written over. Dropped
// without commit(), the temporary goes and the old archive stays as it was.
// Failures throw ModuleError.
class ReplacingOutput {
public:
  ReplacingOutput() = default;
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;
  ~ReplacingOutput() { discard(); }

  // Takes the hold (waiting for another edit to let go) and makes the
  // temporary file.
  void open(const std::string& archive);
  qdv::File file() const { return temporary_.file; }
  const qdv::FileIdentity& identity() const { return identity_; }
  // Syncs, renames into place and syncs the directory.
  void commit();
  void discard();

private:
  std::string archive_;
  std::string name_;
  qdv::Directory directory_;
  qdv::platform::EditLock lock_;
  qdv::TemporaryFile temporary_;
  bool open_ = false;
  qdv::platform::FileFacts old_;
  qdv::FileIdentity identity_;
};
