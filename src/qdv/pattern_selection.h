#pragma once

#include <string>
#include <vector>

#include "qdv/entry_table.h"

// The PATTERN arguments of list and extract: a member is selected when any
// matches (or when there are none), and a pattern that selected nothing is
// reported at the end.
class PatternSelection {
public:
  explicit PatternSelection(const std::vector<std::string>& patterns)
      : patterns_(patterns), used_(patterns.size(), false) {}

  bool selects(const qdv::Entry& entry);
  // Says which patterns matched nothing; false when any did not.
  bool all_used_or_complain(const char* archive) const;

private:
  std::vector<std::string> patterns_;
  std::vector<bool> used_;
};
