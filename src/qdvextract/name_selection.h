#pragma once

#include <cstddef>
#include <string_view>

#include "qdvextract/run_state.h"

// Compares `pattern` (already folded to lower case) with the start
// (ExtractByPrefix) or the end (ExtractBySuffix) of a stored name, with A-Z
// folded to a-z. Returns 0 when the member is selected; otherwise -1 or 1 as
// the first differing pattern byte is smaller or greater, and 1 for a name
// shorter than the pattern.
int entry_name_matches(RunMode mode, std::string_view pattern, const unsigned char* name,
                       std::size_t length);
