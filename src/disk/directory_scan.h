#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "qdv/disk_tree.h"

namespace qdv {

// A directory's entries in byte order of their names, and what the host
// says of each file among them that a walk judges (not a directory, not
// left out by its name), as far as the rules ask about files.
struct DirectoryListing {
  struct Entry {
    platform::DirectoryEntry entry;
    // Its name beneath the tree (levels joined by backslashes), made here
    // rather than by the walk's one thread. Its path is the walk's to make,
    // into room it uses again: held here, it would be one allocation more
    // a file, made on one thread and freed on another.
    std::string name;
    bool excluded = false; // its name, or a directory's above it, matches an exclusion
    // Where the names are stored as they are: `name`'s refusal as a stored
    // name, judged here.
    bool name_judged = false;
    PlanRefusal refusal = PlanRefusal::None;
    std::uint64_t key_hash = 0; // name_key_hash() of `name`, where it was judged
    platform::FileKind kind = platform::FileKind::Plain;
    int error = 0;
    std::uint64_t length = 0;
    FileIdentity identity;
  };
  int error = 0; // the host would not list it
  std::vector<Entry> entries;
};

// Whether a walk judges the entry as a file that may be a member, and so
// asks the host what it is: what it leaves out by its name alone it never
// asks about, and a directory is walked.
inline bool walk_judges(const DirectoryListing::Entry& at) {
  return !at.excluded && at.entry.exact && !at.entry.is_directory &&
         at.entry.name.find('\\') == std::string::npos;
}

// The listings of a tree's directories, made by workers ahead of a walk
// that takes them in its own order, depth first: the calls of the host for
// a tree of small files are most of the time a walk takes, and they go on
// several cores while the walk judges names on one. With one worker, or for
// a listing no worker has begun, the walk's own thread lists. Listings made
// ahead and not yet taken hold at most about `ahead_limit` entries.
class DirectoryScan {
public:
  DirectoryScan(const DiskRules& rules, unsigned workers);
  DirectoryScan(const DirectoryScan&) = delete;
  DirectoryScan& operator=(const DirectoryScan&) = delete;
  ~DirectoryScan();

  // The listing of the directory at `path`, stored as `name` (levels joined
  // by backslashes; empty for the top), whose directories the workers list
  // next.
  DirectoryListing take(const std::string& path, const std::string& name);

  static constexpr std::size_t ahead_limit = 8192;

private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// Lists the directory at `path` as the scan does, on the calling thread.
DirectoryListing list_and_examine(const DiskRules& rules, const std::string& path,
                                  const std::string& name);

} // namespace qdv
