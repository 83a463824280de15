#pragma once

#include <cstdint>

#include "archive/archive_file.h"
#include "common/run_state.h"

// Writes the member of `current_entry` into a file of the current directory
// under its flattened name. Trouble is reported on standard output and
// remembered in `member_trouble`; the walk goes on either way.
void extract_entry(RunState& state, const ArchiveFile& archive, std::uint32_t data_offset,
                   std::uint32_t data_length);
