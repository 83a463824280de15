#pragma once

// The name comparisons of qdv check: a name stored more than once (A-Z
// folded), and two names that flatten to the same output file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/check_members.h"
#include "qdv/entry_table.h"

namespace check {

enum class NameCheck {
  StoredTwice,  // "NAME: stored more than once (entry N and entry M)"
  SameFlatFile, // "NAME: flattens to the same file as LATER (FLAT)"
};

// Reports one of them for the whole table in `budget` bytes; throws
// TableUnreadable.
//
// Members are grouped by the FNV-1a hash of the name compared (folded, or
// flattened) and a SipHash of it, and reported in order of those, then of
// the later member's place, in any budget; within a group each distinct
// name is compared once. A pass holds as many members as half the budget
// does; the other half holds the names the pass needs. A group larger than
// a pass is read as the table streams by, twice: once to learn its
// distinct names and where each first appears, once to report.
void report_name_collisions(const qdv::ArchiveFile& archive, FindingSink& sink, NameCheck check,
                            std::size_t budget);

// The same for the members at `candidates` (ascending) alone, which hold
// every member whose compared name another member shares, their names in
// half of `budget` bytes, the table read only at those records; the
// findings and their order are those of report_name_collisions(). False,
// having reported nothing, when their names do not fit.
bool report_name_collisions_among(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                                  FindingSink& sink, NameCheck check,
                                  const std::vector<std::uint32_t>& candidates, std::size_t budget);

} // namespace check
