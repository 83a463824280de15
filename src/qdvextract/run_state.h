#pragma once

#include <cstdint>
#include <string>

#include "qdv/layout.h"

// What one run does; fixed from the command line before the archive is read.
enum class RunMode { List = 0, ExtractAll = 1, ExtractByPrefix = 2, ExtractBySuffix = 3 };

// The state of one run, written by the front end and the table walk.
struct RunState {
  RunMode mode = RunMode::List;
  std::string pattern;             // the selection argument folded to lower case
  std::int32_t pattern_length = 0; // set only with exactly four arguments
  // What the walk has read, kept in the run's state although no code reads
  // it back: the header (all zero until read) and a copy of the record under
  // work, so that a debugger or a core file shows where a run was, whatever
  // the table block holds by then.
  qdv::ArchiveHeader header{};
  qdv::EntryRecord current_entry{};
};
