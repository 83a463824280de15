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

// Why extracting the name (decoded), flattened or as a tree, would be
// refused or could land elsewhere; empty when it is safe. The rules are the
// ones extraction itself applies. `flat` is the caller's memory.
std::string unsafe_reason(const unsigned char* name, std::size_t length, std::string& flat);

// Whether a name is of bytes so plain that unsafe_reason() has nothing to
// say of it, told in one look at each byte: letters, digits, `_`, `-` and
// `.` in levels of their own, none empty or ending in a dot, and none, nor
// the flattened name, short enough to name a device and starting as one
// does. False says only that the rules must look. `within`: the bytes may
// be read up to the next multiple of 8 past the name's end (a name in its
// record's field).
bool plainly_safe(const unsigned char* name, std::size_t length, bool within);

// The finding about a file too short for an archive's header, which the
// other commands take for an archive of no members; empty when it is not.
std::string short_file_finding(std::uint64_t file_length);
