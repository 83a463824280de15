#pragma once

#include "qdv/output_name.h"

// How qdv words why a stored name cannot be a path of the tree: as a finding
// of check, and as extract's refusal. Empty for a safe name.
struct VerdictWords {
  const char* finding;
  const char* refusal;
};

VerdictWords words_for(qdv::TreeVerdict verdict);
