#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qdv/host_types.h"

// The file an archive is written into when it replaces what stands at its
// name: a temporary in the same directory, made durable and renamed over
// the old archive in one step only when complete, with the old archive's
// permissions, owner and group where the user may give them (a new one's
// are 0666 less the umask, and the user's). Until then the old archive
// stays as it was; a kill leaves no temporary where the host has unnamed
// files. Dropped before it is in place, the temporary goes.
//
// From lock() to the end, the name is held against every other edit that
// takes the same hold, so that two edits at once never lose one: the
// second waits for the first and reads what it wrote. A program that takes
// no hold is caught at the end instead: a name that no longer leads to the
// file that stood there is never replaced.

namespace qdv {

// The step that failed, and the host's error where it had one.
enum class ReplaceStep {
  Done,
  OpenDirectory,   // the archive's directory could not be opened
  Busy,            // another edit holds the name, and lock() was not to wait
  Interrupted,     // an interrupt arrived while lock() waited
  Lock,            // the host would not take the hold
  CreateTemporary, // no temporary file could be made
  MakeDurable,     // the temporary could not be synced or given the old file's owner or mode
  Changed,         // another program put something else at the name meanwhile
  Rename,          // the temporary could not take the name
  SyncDirectory,   // in place, but the directory could not be made durable
};

struct ReplaceResult {
  ReplaceStep step = ReplaceStep::Done;
  int host_error = 0;
};

class ReplacingOutput {
public:
  ReplacingOutput();
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;
  ~ReplacingOutput();

  // Takes the hold on the archive's name (through a symbolic link, the
  // file it names), waiting for another edit with `wait`.
  ReplaceResult lock(const std::string& archive, bool wait);
  // Once locked: removes the copies killed runs left for the name (their
  // paths beside the archive go into `removed`), notes what stands there
  // and makes the temporary file.
  ReplaceResult create(std::vector<std::string>* removed);

  File file() const;
  const FileIdentity& identity() const;
  // The archive replaced, when a plain file stood at the name.
  bool replaces() const;
  const FileIdentity& replaced() const;

  // Syncs the temporary and gives it the old archive's owner and mode.
  ReplaceResult make_durable();
  // Renames it over what stands at the name, unless another program
  // changed that meanwhile, and syncs the directory; the hold goes. Only
  // SyncDirectory leaves the new archive in place.
  ReplaceResult put_in_place();
  // Throws the temporary away, if it is not in place, and lets go of the
  // hold.
  void discard();

private:
  struct State; // the hold and the directory, the host's, in the .cpp alone
  std::unique_ptr<State> state_;
};

} // namespace qdv
