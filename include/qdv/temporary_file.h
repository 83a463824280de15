#pragma once

// A file written aside and put in place under its name only when it is
// complete, so that a kill, a full disk or an interrupt never leaves a
// partial file under the name, and what stood there stays as it was until
// then. Where the host has unnamed files (O_TMPFILE) the file has no name
// at all until it is put in place, and a kill leaves nothing; elsewhere it
// has a hidden name of its own beside the name it is for, and so does a
// file about to replace another, for the moment between the two steps that
// put it in place: a kill then leaves it under that name, which Leftovers
// finds again.

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qdv/host_types.h"

namespace qdv {

struct TemporaryFile {
  File file;               // open for writing when `host_error` is 0
  std::string hidden_name; // in the directory; empty for an unnamed file
  int host_error = 0;      // the host's, when none could be made
};

// A new file in `directory` for `name`, read and write, `mode` less the
// umask.
TemporaryFile create_temporary_file(const Directory& directory, const std::string& name,
                                    unsigned mode);

// Puts the file in place as `name` in `directory` and closes it: over what
// stands there with `replace`, else only at a free name (the host's
// "exists" error when something stands there, and the file stays whole to
// be put in place again). Returns the host's error; whatever is left of the
// temporary is still there to discard when it fails.
// `*in_place`, when given, says whether the file has the name even though
// an error is returned (a close that failed after a rename over what stood
// there: the file is kept, since the old one is gone).
int put_in_place(TemporaryFile& temporary, const Directory& directory, const std::string& name,
                 bool replace, bool* in_place = nullptr);

// Closes the file and removes whatever name it still has of its own.
void discard_temporary_file(TemporaryFile& temporary, const Directory& directory);

// The copies killed runs left under hidden names, `.NAME.PROCESS-COUNT`
// beside the NAME they were for, found and removed by a later run that
// writes NAME there: only those whose process no longer runs on this host,
// since a running one is still about to put its copy in place. Each
// directory is listed once, the first time a name is written in it; the
// workers of one run share one of these.
class Leftovers {
public:
  // The hidden copies found in one directory, by the part of the name they
  // keep; `left` counts them, so that a directory with none left needs no
  // lock.
  struct InDirectory {
    std::multimap<std::string, std::string> found;
    std::atomic<std::size_t> left = 0;
  };

  // Removes the hidden copies for `name` in `directory` whose process has
  // ended; the hidden names removed.
  std::vector<std::string> remove_for(const Directory& directory, const std::string& name);
  // The same in a directory listing() gave, as a writer going through
  // many names of one directory does: the directory is not looked at again.
  std::vector<std::string> remove_for(InDirectory& listed, const Directory& directory,
                                      const std::string& name);
  // The copies in `directory`, listed the first time it is asked for;
  // nullptr when the host cannot say which directory it is. Valid for as
  // long as this is.
  InDirectory* listing(const Directory& directory);

private:
  std::mutex lock_;
  // By the directory's identity.
  std::map<std::pair<std::uint64_t, std::uint64_t>, InDirectory> listed_;
};

// The directory an archive path lies in, and its name there.
struct PlaceOfFile {
  std::string directory; // "" for the current one
  std::string name;
};
PlaceOfFile place_of_file(const std::string& path);

} // namespace qdv
