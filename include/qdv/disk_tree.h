#pragma once

// Files on disk as the members they would be: a file named by its path, or
// every file beneath a directory, each with the name it would be stored
// under, what the host says of it, and the verdict on it. What is left out,
// and why, is decided here; the caller says it and goes on or stops.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qdv/archive_writer.h"
#include "qdv/host_types.h"
#include "qdv/name_charset.h"

namespace qdv {

// The first of these that holds, in this order: a file met in a walk is
// judged by what it is before its name is looked at, a named one by its
// name first. A caller that refuses names of its own (a name stored twice)
// does so where name_is_judged() turns true.
enum class DiskVerdict {
  // Met in a walk, whatever its name:
  Excluded,        // its name, or a directory's above it, matches an exclusion;
                   // a directory is not walked
  CannotList,      // a directory the host would not list: `host_error`
  BackslashInName, // a backslash in the file's own name, which a stored name
                   // takes for a directory level
  LinkToDirectory, // a symbolic link to a directory, not walked
  SpecialFile,     // a FIFO, a device or a socket
  // Its stored name:
  NotInCharset,   // the character set of the names cannot hold it
  ZeroByteInName, // in the character set of the names it holds a zero byte
  NameRefused,    // check_stored_name() refuses it: `refusal` says why
  // The file, under a stored name the format takes:
  CannotExamine, // the host could not say what stands there: `host_error`
  NotPlainFile,  // named, not met in a walk: anything but a plain file
  TheArchive,    // one of the files the rules keep out
  Member,        // a plain file, `length` bytes long
};

// Whether the verdict was reached with the stored name found good.
inline bool name_is_judged(DiskVerdict verdict) { return verdict >= DiskVerdict::CannotExamine; }

struct DiskFile {
  std::string path;   // where it is, as the host is given it
  std::string name;   // beneath the tree, levels joined by backslashes, as on disk
  std::string stored; // `name` in the character set of the names: the member's name
  DiskVerdict verdict = DiskVerdict::Member;
  PlanRefusal refusal = PlanRefusal::None; // NameRefused
  std::uint64_t length = 0;
  FileIdentity identity;
  int host_error = 0; // CannotList, CannotExamine
  // name_key_hash() of `stored`, where the walk's workers made it.
  bool hashed = false;
  std::uint64_t key_hash = 0;
};

// What a walk leaves out.
struct DiskRules {
  // Globs, as name_matches_pattern() takes them, matched against the name
  // and the name of each of its directories.
  std::vector<std::string> excluded;
  // Files that are never members: the archive replaced, the one written.
  std::vector<FileIdentity> kept_out;
  // With a set that converts, names are stored in it.
  const NameCharset* names = nullptr;
  // Without, no file is asked about, for a caller that wants the names
  // alone: one the name checks pass is a Member, of no known length.
  bool examine = true;
  // How many threads list and examine a walk's directories, ahead of it
  // and in its own: the files come out in the same order whatever the
  // number.
  unsigned workers = 1;

  // Whether `name` (levels joined by backslashes) or one of its
  // directories is excluded.
  bool excludes(const std::string& name) const;
};

// The files a start() names, one at a time: a directory's entries in byte
// order of their names, a directory among them walked in its place. Memory
// holds the names of one directory for each level walked into, never the
// tree.
class DiskTree {
public:
  explicit DiskTree(const DiskRules& rules);
  DiskTree(const DiskTree&) = delete;
  DiskTree& operator=(const DiskTree&) = delete;
  ~DiskTree();

  // Starts on the file or directory at `path`, stored as `name` (empty for
  // the top of the tree). With `walk`, a directory (itself, not a link to
  // one) is walked, and otherwise judged as a named file.
  void start(const std::string& path, const std::string& name, bool walk);
  // Starts on the directory at `path`, as the user chose it (through a
  // link), stored as `name`.
  void walk(const std::string& path, const std::string& name);
  // The next file; false when the start's files are all given.
  bool next(DiskFile& file);

private:
  struct Walk; // the host's listings and the directory held open
  const DiskRules& rules_;
  std::unique_ptr<Walk> walk_;
};

} // namespace qdv
