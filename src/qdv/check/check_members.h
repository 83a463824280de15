#pragma once

// The checks of qdv check that compare members with each other: names stored
// more than once, names that flatten to the same file, and members whose
// bytes overlap. They run in a fixed memory budget whatever the table
// claims. When the budget holds a few dozen bytes for each member, what
// they need is kept as the caller reads the table, and only the records of
// members that may be at fault are read again; when it does not, they go
// in several passes, each reading the table again in blocks, and each pass
// in time near linear in the members it holds.

#include <cstddef>
#include <memory>
#include <string_view>

#include "qdv/archive.h"
#include "qdv/entry_table.h"

// Where the findings go, and who ends the run when an interrupt arrives.
class FindingSink {
public:
  virtual ~FindingSink() = default;
  // One finding: `name` (a stored name, as its bytes) and what was found.
  virtual void add(std::string_view name, std::string_view finding) = 0;
  // Ends the run as interrupted, with what was said so far handed on, when
  // an interrupt has arrived; returns otherwise.
  virtual void stop_if_interrupted() = 0;
};

// What the comparisons keep in memory at most, whatever the table claims
// (doc/qdv.1.in says so).
inline constexpr std::size_t check_memory_budget = std::size_t{64} << 20;

// The comparisons of the archive whose table is at `table`, fed its records
// by the caller, in table order, as it reads them for its own ends.
class MemberComparisons {
public:
  MemberComparisons(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                    std::size_t budget = check_memory_budget);
  ~MemberComparisons();
  MemberComparisons(const MemberComparisons&) = delete;
  MemberComparisons& operator=(const MemberComparisons&) = delete;

  // The table's next record; every one of them, before report().
  void add(const qdv::Entry& entry);
  // Reports what the members show against each other, in this order: names
  // stored more than once (A-Z folded), names flattening to the same output
  // file, a member where another needs a folder, overlapping members.
  // False when the table could not be read again (nothing more is reported
  // then).
  bool report(FindingSink& sink);

private:
  struct Kept;
  const qdv::ArchiveFile& archive_;
  qdv::TableLocation table_;
  std::size_t budget_;
  std::unique_ptr<Kept> kept_; // none when the budget does not hold it
};

// The same, the table read here.
bool compare_members(const qdv::ArchiveFile& archive, FindingSink& sink,
                     std::size_t budget = check_memory_budget);
