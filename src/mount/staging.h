#pragma once

// The staging directory of a mount that can be written, `.NAME-rw` beside
// the archive NAME: a file of its own for each file changed or made, and a
// journal of the changes to the tree (made, removed, renamed, restaged), in
// the order they were made. Each change is in the journal before the mount
// answers, and each byte written is in its staging file, so that a killed
// mount loses nothing a program was told was done; the next mount replays
// the journal over the archive's tree. A mount holds the journal locked
// while it serves, so that another mount can tell a live one from a killed
// one. `base` names the archive the changes were made to, `written` the
// archive that took them in, once one did.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mount/edit_tree.h"
#include "qdv/host_types.h"

namespace qdv::mount {

enum class JournalStep : std::uint8_t {
  MakeDirectory = 1,
  MakeFile = 2, // a new file, its bytes in a staging file
  Stage = 3,    // a file's bytes are now in a staging file
  Remove = 4,
  Rename = 5, // over what stood at the new name
};

enum class StagingFound {
  None,     // made anew
  Killed,   // left by a mount that was killed, over this archive
  Written,  // left by a mount killed after the archive took its changes in
  Replaced, // left over an archive that is not this one any more
  InUse,    // another mount serves it
  Failed,   // `error` says why
};

class Staging {
public:
  ~Staging();

  // The staging directory's path for `archive`.
  static std::string path_for(const std::string& archive);

  // Makes the staging directory for the archive (identity `archive`), or
  // finds the one a mount left, and takes its journal's lock.
  StagingFound open(const std::string& archive_path, const FileIdentity& archive);
  int error() const { return error_; }
  const std::string& path() const { return path_; }

  // Replays the journal over `tree`, with each staged file's length as it
  // is now. False when the journal names what the tree does not hold.
  bool replay(EditTree& tree);

  // A new staging file, open for reading and writing; its number in
  // `*number`. Returns the descriptor, or -1 with errno.
  int make_file(std::int32_t* number);
  // Opens staging file `number` again for reading and writing.
  int open_file(std::int32_t number) const;
  void remove_file(std::int32_t number) const;

  // 0, or the errno: the step could not be journalled, and is not made.
  int journal(JournalStep step, std::string_view path, std::string_view second = {},
              std::int32_t staged = not_staged);
  int sync_journal() const;

  // Says in the directory which archive took the changes in, before it is
  // put in place.
  int mark_written(const FileIdentity& written) const;
  // Starts again over the archive `written`, which took every change in:
  // an empty journal, and the staging files `unstaged` gone.
  int restart(const FileIdentity& written, const std::vector<std::int32_t>& unstaged);
  // Removes the staging directory and all in it.
  void remove_all();

private:
  std::string path_;
  int journal_ = -1;
  // A step cut short that could not be taken off again: steps after it
  // would be read as its rest, so no more are taken.
  bool journal_broken_ = false;
  std::int32_t next_file_ = 0;
  int error_ = 0;
};

} // namespace qdv::mount
