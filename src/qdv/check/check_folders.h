#pragma once

// The folder comparison of qdv check: a member stored where another needs a
// folder (`Maps` beside `Maps\x.dat`, A-Z folded as Windows compares), of
// which a tree extraction can write only one.

#include <cstddef>

#include "check/check_members.h"
#include "qdv/entry_table.h"

namespace check {

class NameDigest;

// Reports "NAME: a file where a folder must be (entry N; entry M is beneath
// it)" for each such member (each copy of a name stored twice), with the
// first member beneath it, in table order, in `budget` bytes; throws
// TableUnreadable.
//
// A name is taken as its FNV-1a and SipHash (folded, `/` read as `\`),
// 128 bits that no two names in one table share by chance. A pass holds
// the keys of as many members as half the budget does, the next of them in
// table order; the table is read once to gather them, once to look up each
// member's folders among them, and once to say the findings.
void report_files_in_folders_way(const qdv::ArchiveFile& archive, FindingSink& sink,
                                 std::size_t budget);

// Reports as report_files_in_folders_way() does, from the `names` of the
// whole table; only the records of members that may be folders are read
// again. False, with nothing reported, when `names` cannot judge a file
// (it keeps folders by hash and length).
bool report_files_in_folders_way_from(const qdv::ArchiveFile& archive,
                                      const qdv::TableLocation& table, FindingSink& sink,
                                      const NameDigest& names);

} // namespace check
