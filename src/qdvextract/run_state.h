#pragma once

#include <cstdint>
#include <string>

#include "qdv/layout.h"

// What one run does; fixed from the command line before the archive is read.
enum class RunMode { List = 0, ExtractAll = 1, ExtractByPrefix = 2, ExtractBySuffix = 3 };

// The state of one run, written by the front end and the table walk.
struct RunState {
  RunMode mode = RunMode::List;
  std::string pattern;              // the selection argument folded to lower case
  std::int32_t pattern_length = 0;  // set only with exactly four arguments
  qdv::ArchiveHeader header{};      // all zero until read
  qdv::EntryRecord current_entry{}; // the record under work
};
