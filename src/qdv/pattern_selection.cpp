/*
 * Tests members one at a time against patterns and exclusions, recording matches in used_, so the
 * closing report holds only once every member has passed through selects().
 */
#include "pattern_selection.h"

#include "frontend/diagnostics.h"
#include "frontend/list_lines.h"
#include "qdv/name_pattern.h"

bool PatternSelection::selects(const qdv::Entry& entry) {
  // Returns before used_ is touched: a pattern whose every match is excluded counts as unused.
  if (qdv::name_or_directory_matches(excluded_, entry.name, entry.name_length)) return false;
  if (patterns_.empty()) return true;
  bool selected = false;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    // No stop at the first match: given `a*` and `*.txt`, a.txt marks both used.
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

bool read_exclusions(const std::vector<std::string>& patterns,
                     const std::vector<std::string>& files, std::vector<std::string>& excluded) {
  excluded = patterns;
  for (const std::string& file : files) {
    ListLines lines(file);
    if (!lines.open()) return false;
    for (std::string line; lines.next(line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) excluded.push_back(std::move(line));
    }
    // The loop also ends on a failed read; `excluded` then keeps the lines read so far.
    if (!lines.ended()) return false;
  }
  return true;
}
