#pragma once

// The checks of qdv check that compare members with each other: names stored
// more than once, names that flatten to the same file, and members whose
// bytes overlap. They run in a fixed memory budget whatever the table
// claims: when the table has more members than the budget holds they go in
// several passes, each reading the table again in blocks, and each pass in
// time near linear in the members it holds.

#include <cstddef>
#include <string_view>

#include "qdv/archive.h"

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

// Reports what the members of `archive` show against each other, in this
// order: names stored more than once (A-Z folded), names flattening to the
// same output file, a member where another needs a folder, overlapping
// members. False when the table could not be
// read again to its end (nothing more is reported then).
bool compare_members(const qdv::ArchiveFile& archive, FindingSink& sink,
                     std::size_t budget = check_memory_budget);
