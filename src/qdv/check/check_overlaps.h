#pragma once

// The overlap comparison of qdv check: a member whose bytes begin inside
// those of the member reaching furthest before it, in order of offset.

#include <cstddef>

#include "check/check_members.h"

namespace check {

// Reports the overlaps of the whole table in `budget` bytes; throws
// TableUnreadable. Members of no length take no part. A pass holds the
// members of a range of offsets, as many as half the budget does; a quarter
// holds findings until their names are read, into the last quarter.
void report_overlaps(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget);

} // namespace check
