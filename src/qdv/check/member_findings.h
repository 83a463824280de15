#pragma once

// What qdv check finds of a member alone, before members are compared with
// each other: bounds past the file, over the header or the table, and a
// name that an extraction would refuse or that the names' set cannot read.

#include <cstdint>
#include <string>

#include "check/check_members.h"
#include "qdv/entry_table.h"
#include "qdv/name_charset.h"

// The caller's memory for the names judged, used again from member to
// member: most members have nothing to show.
struct MemberScratch {
  std::string decoded;
  std::string flat;
};

// Reports to `sink` what `entry` of an archive of `file_length` bytes, with
// its table at `table`, shows alone. Names are judged as extract takes
// them: decoded from `names`.
void report_member_alone(const qdv::Entry& entry, const qdv::TableLocation& table,
                         std::uint64_t file_length, const qdv::NameCharset& names,
                         FindingSink& sink, MemberScratch& scratch);

// The finding about a file too short for an archive's header, which the
// other commands take for an archive of no members; empty when it is not.
std::string short_file_finding(std::uint64_t file_length);
