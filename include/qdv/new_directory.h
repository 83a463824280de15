#pragma once

// A tree extracted into a directory that does not exist yet appears whole
// or not at all. It is built in a hidden directory beside the one named,
// made for this run and entered by this user alone until the end, then
// given its permissions and renamed to the name in one step. A kill leaves
// only the hidden directory, never the name nor a member's name beneath it.
//
// The hidden name is `.NAME\PROCESS` beside NAME. No extraction ever writes
// a name with a backslash, which is a level's separator in every stored
// name, so no member's file is taken for a leftover: a later run to the
// same NAME finds the directory a killed run left and removes it first,
// once that run's process has ended. Windows names have no such character
// to spare, so a Windows run makes the named directory at once instead.

#include <string>
#include <vector>

#include "qdv/host_types.h"

namespace qdv {

struct NewDirectory {
  Directory parent;        // where the named directory is to be
  std::string parent_path; // as the path named it: "" or ending in a separator
  std::string name;        // its name there
  std::string hidden_name; // the directory built in; empty once in place or gone
  Directory tree;          // where the members go, open when `host_error` is 0
  // What killed runs left for the name, removed first: their hidden names.
  std::vector<std::string> leftovers_removed;
  int host_error = 0; // the host's, when nothing could be made
  // The name is a symbolic link to nothing: no tree could be put there, so
  // none is begun (host_error says the name is taken).
  bool link_to_nothing = false;
};

// Starts the directory `path` names, where nothing stands yet. The host's
// error when its parent cannot be reached, or the name is not one a
// directory can be made at.
NewDirectory begin_new_directory(const std::string& path);

// Puts the tree in place under its name, with the permissions of a
// directory made now (0777 less the umask). Returns the host's error: then
// the tree is removed again, as when something took the name meanwhile.
int finish_new_directory(NewDirectory& made);

// Removes what was built so far.
void abandon_new_directory(NewDirectory& made);

// The hidden name a run of this process builds NAME in, and the reverse:
// whether `hidden` is one made for NAME (so far as a hidden name keeps of
// it), and by which process.
std::string new_directory_hidden_name(const std::string& name, unsigned long process);
bool read_new_directory_hidden_name(const std::string& hidden, const std::string& name,
                                    unsigned long* process);

} // namespace qdv
