#pragma once

#include "qdv/archive.h"
#include "qdv/output_file.h"
#include "qdvextract/messages.h"
#include "qdvextract/run_state.h"

// Outcome of a run: -1 stops it, 0 means all its work was done, 1 that it
// completed with a member not written or damaged or its output not written.
// An interrupted run is no exit status: the process ends by the interrupt.
inline constexpr int run_stopped = -1;
inline constexpr int run_complete = 0;
inline constexpr int run_incomplete = 1;
inline constexpr int run_interrupted = 2;

// Reads the header and the table, then lists or extracts each record in table
// order according to the run's mode, saying everything through `messages`.
// Extraction never writes into the files of `keep`. The one place where the
// members' outcomes become the run's.
int walk_entry_table(RunState& state, const qdv::ArchiveFile& archive,
                     const qdv::ProtectedFiles& keep, Messages& messages);
