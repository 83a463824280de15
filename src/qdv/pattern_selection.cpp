#include "pattern_selection.h"

#include "frontend/diagnostics.h"
#include "qdv/name_pattern.h"

bool PatternSelection::selects(const qdv::Entry& entry) {
  if (patterns_.empty()) return true;
  bool selected = false;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (qdv::pattern_selects_name(patterns_[i], entry.name, entry.name_length)) {
      selected = true;
      used_[i] = true;
    }
  }
  return selected;
}

bool PatternSelection::all_used_or_complain(const char* archive) const {
  bool all = true;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (!used_[i]) {
      complain(archive, patterns_[i] + ": no member matches");
      all = false;
    }
  }
  return all;
}
