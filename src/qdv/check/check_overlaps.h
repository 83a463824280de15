#pragma once

// The overlap comparison of qdv check: a member whose bytes begin inside
// those of the member reaching furthest before it, in order of offset.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/check_members.h"
#include "qdv/entry_table.h"

namespace check {

// A member of some length: 16 bytes.
struct Span {
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t index;
  std::uint32_t name_length;
};

// Reports the overlaps of the whole table in `budget` bytes; throws
// TableUnreadable. Members of no length take no part. A pass holds the
// members of a range of offsets, as many as half the budget does; a quarter
// holds findings until their names are read, into the last quarter.
void report_overlaps(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget);

// The same from `spans`, every member of some length in table order, read
// once already; the names of the findings are read at their records alone.
// `spans` is emptied.
void report_overlaps_of(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                        FindingSink& sink, std::vector<Span>& spans, std::size_t budget);

} // namespace check
