/*
 * Compares a name's start or end with the run's pattern, giving 0 on a match.
 */
#include "extract/name_selection.h"

#include "common/ascii_case.h"

int entry_name_matches(const RunState& state, const unsigned char* name, std::size_t length) {
  auto pattern_length = static_cast<std::size_t>(state.pattern_length);
  if (length < pattern_length) return 1;
  std::size_t start = state.mode == RunMode::ExtractByPrefix ? 0 : length - pattern_length;
  for (std::size_t i = 0; i < pattern_length; ++i) {
    // Just the name is folded here, so the pattern must already be in folded case.
    auto wanted = static_cast<unsigned char>(state.pattern[i]);
    unsigned char have = fold_ascii_case(name[start + i]);
    if (wanted != have) return wanted < have ? -1 : 1;
  }
  return 0;
}
