#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qdv/disk_tree.h"
#include "qdv/member_writers.h"
#include "qdv/output_name.h"

// Why a stored name cannot be a path of the tree, in the one wording every
// command uses: check's finding says it after "unsafe to extract: ",
// extract's and mount's refusal after "refused: ". Empty for a safe name.
const char* unsafe_name_reason(qdv::TreeVerdict verdict);
// "refused: " and the reason.
std::string refused_name_words(qdv::TreeVerdict verdict);
// Why a name flattened, as --flat and qdvextract write it, is refused.
extern const char* const flat_name_refused_reason;

// The words for a member's other results, the same from every command
// that meets them.

// Why a member handed to the writers was refused, with its name and
// target as given there; `strip`, the levels --strip-components left off.
std::string member_refusal_words(const qdv::MemberWrite& member, unsigned strip = 0);

// A member of `length` bytes of which only `available` could be read.
std::string damaged_member_words(std::uint64_t available, std::uint64_t length);
// A directory level of the tree path, `level` (with / between its parts),
// is something else on disk.
std::string not_a_directory_words(std::string_view level);
extern const char* const not_plain_file_words;
// A run an interrupt ended, and how far it came.
std::string interrupted_words(std::uint64_t written, std::uint64_t total);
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
