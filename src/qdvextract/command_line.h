#pragma once

#include "qdv/archive.h"
#include "qdvextract/run_state.h"

// The invocation name without its directory part, up to the last backslash
// or slash, for the usage text.
const char* program_display_name(const char* invocation_name);

// Whole words, case-sensitive; an unknown option or a wrong count of
// arguments quietly means a listing.
RunMode parse_run_mode(int argc, const char* const* argv);

// Keeps the selection argument folded to lower case, with its length.
void prepare_pattern(RunState& state, const char* argument);

// Opens the archive for reading: only an existing regular file will do.
bool open_archive(const char* path, qdv::ArchiveFile& archive);

// The whole run, from the argument vector to the exit status.
int run_command_line(int argc, const char* const* argv);
