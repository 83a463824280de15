#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "member_table.h"

// A member that could not be written, or not whole: its stored name and
// the words qdv extract says of it.
struct ExtractFailure {
  std::string stored;
  std::string words;
  int host_error = 0;
};

// Writes `members` (in table order) as the stored tree beneath the
// directory `target`, by `workers` workers, with the safety of qdv extract:
// levels resolved beneath the target without following a link, each file
// written aside and named only when complete, unsafe names refused. What
// could not be written comes back; a target that cannot be opened throws
// ModuleError.
std::vector<ExtractFailure> extract_tree(const OpenFile& file, const MemberTable& table,
                                         const std::vector<std::uint32_t>& members,
                                         const std::string& target, unsigned workers);
