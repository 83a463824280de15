/*
 * Walks the pattern along one end of the name; for the suffix sti and A.STI it starts at 5 - 3 =
 * 2.
 */
#include "qdvextract/name_selection.h"

#include "qdv/ascii_case.h"

int entry_name_matches(RunMode mode, std::string_view pattern, const unsigned char* name,
                       std::size_t length) {
  // Must precede the subtraction, which would wrap around for a shorter name.
  if (length < pattern.size()) return 1;
  std::size_t start = mode == RunMode::ExtractByPrefix ? 0 : length - pattern.size();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    auto wanted = static_cast<unsigned char>(pattern[i]);
    unsigned char have = qdv::fold_ascii_case(name[start + i]);
    if (wanted != have) return wanted < have ? -1 : 1;
  }
  return 0;
}
