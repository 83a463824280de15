#pragma once

// Which worker writes which member, when several write members at once, so
// that the files come out as one writer going down the table would leave
// them.
//
// Two members' writes can only tell of each other's order when one touches a
// name the other does: the same file (a later member replaces an earlier
// one, or is kept out by it with -k), a file of one where the other needs
// a directory level (`A`, then `A\B`: the second is refused because A is not
// a directory; in the other order the first would be), or a directory level
// both need but spell otherwise (`TILES\A`, then `tiles\b`: where case is
// folded, the first to make it names it). Two members that need a level
// spelled alike do not: making one that another made is harmless. So a
// member goes to the worker of any earlier member still in
// flight that it shares such a name with, behind it in that worker's queue,
// and waits for one of them to be done when they are on more than one
// worker; members in flight are the only earlier ones it could meet
// unfinished. Names are compared by a hash of their folded form, so that a
// collision only orders members that need not be.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qdv/host_types.h"
#include "qdv/output_name.h"

namespace qdv {

// The form under which two names may be one file on the host: A-Z folded;
// with `windows_rules`, also every stretch of characters that Windows file
// systems may fold alike across ASCII and beyond it (bytes from 0x80, and
// i, s and k, which dotless i, long s and the Kelvin sign fold to) made one
// mark. Names are taken as UTF-8 or a code page of one byte a character.
std::string same_file_form(std::string_view name, bool windows_rules);

// What a member's write touches: its file, and each of its directory
// levels (the path from the target down to it), as hashes of their
// same_file_form under the host's rules, and each level's spelling as a
// hash no archive can make collide.
struct MemberFootprint {
  std::uint64_t file = 0;
  std::vector<std::uint64_t> levels;
  std::vector<std::uint64_t> spellings; // one for each level
  // The directory the file goes in, as the spelling of its deepest level (0
  // for the target itself).
  std::uint64_t directory() const { return spellings.empty() ? 0 : spellings.back(); }
};
MemberFootprint tree_footprint(const TreePath& path, bool windows_rules = host_is_windows);
// The same for a member in the directory of the one `neighbour` is the
// footprint of, into `footprint` (its memory used again): the levels taken
// over, only the file's worked out.
void footprint_beside(const MemberFootprint& neighbour, const TreePath& path,
                      MemberFootprint& footprint, bool windows_rules = host_is_windows);
MemberFootprint flat_footprint(std::string_view output_name, bool windows_rules = host_is_windows);

class MemberScheduler {
public:
  static constexpr unsigned must_wait = ~0u;
  static constexpr unsigned most_workers = 64;

  // At most most_workers.
  explicit MemberScheduler(unsigned workers);

  // The worker for the next member in table order, `bytes` long, now
  // counted in flight there; must_wait when it depends on members in
  // flight on more than one worker (say done() for the earliest and ask
  // again). Small members keep to one worker for a stretch, so that its
  // read-ahead window serves them one after another, and a stretch goes on
  // for longer while they are in one directory: two workers making files in
  // one directory at once take turns on the host's lock of it.
  unsigned place(const MemberFootprint& footprint, std::uint64_t bytes);

  // A member place() gave `worker` is done; members are done in the order
  // they were placed.
  void done(const MemberFootprint& footprint, unsigned worker);

  std::size_t in_flight(unsigned worker) const { return load_[worker]; }

private:
  using Counts = std::vector<std::uint32_t>; // members in flight, by worker
  using Workers = std::uint64_t;             // a set of workers, a bit each
  // A file's members in flight are all on one worker: a member goes where
  // any earlier one of its file is. Kept in open addressing, a slot a
  // file, as members come and go by the hundred thousand.
  struct FileSlot {
    std::uint64_t file = 0; // 0: free
    std::uint32_t count = 0;
    unsigned worker = 0;
  };
  class FilesInFlight {
  public:
    FilesInFlight() : slots_(1024) {}
    const FileSlot* find(std::uint64_t file) const;
    FileSlot& add(std::uint64_t file);
    void remove_one(std::uint64_t file);

  private:
    std::size_t home(std::uint64_t file) const { return (file * 0x9E3779B97F4A7C15u) >> shift_; }
    // The slot of `file`, or slots_.size() where it has none.
    std::size_t locate(std::uint64_t file) const;
    void grow();
    std::vector<FileSlot> slots_; // a power of two long
    unsigned shift_ = 64 - 10;
    std::size_t taken_ = 0;
  };
  // Neighbouring members placed on one worker with the same levels: their
  // levels are counted in flight once for them all, until the last is done.
  struct Run {
    unsigned worker = 0;
    std::uint32_t members = 0;
    std::vector<std::uint64_t> levels;
    std::vector<std::uint64_t> spellings;
  };
  void count(std::unordered_map<std::uint64_t, Counts>& names, std::uint64_t name, unsigned worker,
             bool add);
  void note_workers(const std::unordered_map<std::uint64_t, Counts>& names, std::uint64_t name,
                    Workers& met) const;
  void note_file(std::uint64_t name, Workers& met) const;
  // Workers with a member in flight that spells level `level` otherwise.
  void note_other_spellings(std::uint64_t level, std::uint64_t spelling, Workers& met) const;
  unsigned least_loaded() const;

  unsigned workers_;
  FilesInFlight files_;
  std::deque<Run> runs_; // in the order placed
  std::unordered_map<std::uint64_t, Counts> levels_;
  std::unordered_map<std::uint64_t, Counts> spellings_;
  std::vector<std::size_t> load_;
  // What the levels of the member placed last met, and their spellings.
  bool levels_met_known_ = false;
  Workers levels_met_ = 0;
  std::vector<std::uint64_t> levels_of_last_;
  unsigned current_ = 0;                // the worker of the stretch of small members
  std::uint64_t stretch_bytes_ = 0;     // given it so far
  bool stretch_open_ = false;           // a small member may join it
  std::uint64_t stretch_directory_ = 0; // where its last member went
};

} // namespace qdv
