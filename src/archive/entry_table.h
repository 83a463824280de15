#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/archive_file.h"
#include "common/run_state.h"

// Outcome of a run: -1 stops it, 0 means all its work was done, 1 that it
// completed with a member not written or damaged.
inline constexpr int run_stopped = -1;
inline constexpr int run_complete = 0;
inline constexpr int run_incomplete = 1;

enum class TableLoad { Loaded, Damaged, NoMemory };

struct EntryTable {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size = 0;
};

// Fills `header` from the start of the archive; bytes past a short file's end
// stay zero. False only when the host reports a read error.
bool read_archive_header(RunState& state, const ArchiveFile& archive);

// Brings the `count` records at the end of the archive into memory, once the
// table is known to fit between the header and the end of the file.
TableLoad load_entry_table(const ArchiveFile& archive, std::uint32_t count, EntryTable& table);

// Reads the header and the table, then lists or extracts each record in table
// order according to the run's mode.
int walk_entry_table(RunState& state, const ArchiveFile& archive);
