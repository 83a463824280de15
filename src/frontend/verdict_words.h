#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qdv/disk_tree.h"
#include "qdv/member_writers.h"
#include "qdv/output_name.h"

// How qdv words why a stored name cannot be a path of the tree: as a finding
// of check, and as extract's refusal. Empty for a safe name.
struct VerdictWords {
  const char* finding;
  const char* refusal;
};

VerdictWords words_for(qdv::TreeVerdict verdict);

// The words for a member's other results, the same from every command
// that meets them.

// Why a member handed to the writers was refused, with its name and
// target as given there.
std::string member_refusal_words(const qdv::MemberWrite& member);

// A member of `length` bytes of which only `available` could be read.
std::string damaged_member_words(std::uint64_t available, std::uint64_t length);
// A directory level of the tree path, `level` (with / between its parts),
// is something else on disk.
std::string not_a_directory_words(std::string_view level);
extern const char* const not_plain_file_words;
// The host refused to write, with its code.
std::string cannot_write_words(int host_error);

// The words for what a file on disk is as a member to be: why it is left
// out or refused. Empty for a member, an excluded file (said by nothing) and
// a refused name, which is worded as the plan's refusals are.
std::string disk_file_words(const qdv::DiskFile& file);
// What a file of a verdict does to a run that stores files: nothing more
// (a member, or one left out that was never wanted), leaves it incomplete
// (status 1), or stops it.
enum class DiskFileEffect { GoesOn, Incomplete, Stops };
DiskFileEffect effect_of(qdv::DiskVerdict verdict);
