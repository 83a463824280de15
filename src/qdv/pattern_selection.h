#pragma once

#include <string>
#include <vector>

#include "qdv/entry_table.h"

// The PATTERN arguments of the reading commands and delete: a member is
// selected when any matches (or when there are none) and no exclusion
// leaves it out, and a pattern that selected nothing is reported at the end.
class PatternSelection {
public:
  explicit PatternSelection(const std::vector<std::string>& patterns)
      : patterns_(patterns), used_(patterns.size(), false) {}

  // Leaves out every member whose name, or the name of one of its
  // directories, matches one of `excluded`.
  void exclude(std::vector<std::string> excluded) { excluded_ = std::move(excluded); }
  // Whether every member is selected.
  bool selects_all() const { return patterns_.empty() && excluded_.empty(); }

  bool selects(const qdv::Entry& entry);
  // Says which patterns matched nothing; false when any did not.
  bool all_used_or_complain(const char* archive) const;

private:
  std::vector<std::string> patterns_;
  std::vector<bool> used_;
  std::vector<std::string> excluded_;
};

// The globs of --exclude, then the lines of each --exclude-from FILE (a CR
// before a line's end dropped, empty lines skipped) into `excluded`; false,
// said, when a file cannot be read.
bool read_exclusions(const std::vector<std::string>& patterns,
                     const std::vector<std::string>& files, std::vector<std::string>& excluded);
