#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/archive_file.h"
#include "common/output_buffer.h"
#include "common/run_state.h"

// Outcome of a run: -1 stops it, 0 means all its work was done, 1 that it
// completed with a member not written or damaged or its output not written.
// An interrupted run is no exit status: the process ends by the interrupt.
inline constexpr int run_stopped = -1;
inline constexpr int run_complete = 0;
inline constexpr int run_incomplete = 1;
inline constexpr int run_interrupted = 2;

enum class TableLoad { Loaded, Damaged, NoMemory };

// Records come in this many at a time: enough that a read costs nothing per
// record, few enough that memory stays flat however long the table is.
inline constexpr std::size_t table_block_records = 4096;

struct EntryTable {
  std::uint64_t start = 0; // where the first record is in the archive
  std::uint32_t count = 0;
  std::unique_ptr<unsigned char[]> block;
  std::size_t block_records = 0;
};

// Fills `header` from the start of the archive; bytes past a short file's end
// stay zero. False only when the host reports a read error.
bool read_archive_header(RunState& state, const ArchiveFile& archive);

// Locates the `count` records at the end of the archive, making sure they fit
// between the header and the end of the file, and sets up the block buffer.
TableLoad load_entry_table(const ArchiveFile& archive, std::uint32_t count, EntryTable& table);

// Reads `records` records from `first` on into the block buffer; false when
// the archive does not deliver them all.
bool read_table_block(const ArchiveFile& archive, const EntryTable& table, std::uint32_t first,
                      std::size_t records);

// Reads the header and the table, then lists or extracts each record in table
// order according to the run's mode, with every line on `out`. Extraction
// never writes into the files of `keep`.
int walk_entry_table(RunState& state, const ArchiveFile& archive,
                     const platform::ProtectedFiles& keep, OutputBuffer& out);
