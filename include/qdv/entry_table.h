#pragma once

// Finding the entry table and handing out its records in table order. The
// table is found from the end of the file and the header's entry count
// alone; every count is checked against the file's real length before
// anything is allocated or read.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qdv/archive.h"
#include "qdv/layout.h"

namespace qdv {

enum class TableFit { Fits, DoesNotFit };

struct TableLocation {
  TableFit fit = TableFit::DoesNotFit;
  std::uint64_t start = 0; // where the first record is
  std::uint32_t count = 0;
};

// Where `count` records ending at the end of a file of `file_length` bytes
// lie, or that they do not fit between the header and the end.
TableLocation locate_entry_table(std::uint32_t count, std::uint64_t file_length);

// One record of the table, decoded. `name` and `record` point into the
// reader's block and stay valid until the next call of next().
struct Entry {
  const EntryRecord* record = nullptr;
  std::uint32_t index = 0; // place in the table, from 0
  const unsigned char* name = nullptr;
  std::size_t name_length = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;    // as stored
  std::uint64_t available = 0; // bytes the file really holds from offset, at most length
};

// Decodes `record` for a file of `file_length` bytes.
Entry describe_entry(const EntryRecord& record, std::uint32_t index, std::uint64_t file_length);

enum class TableStatus {
  Ready,      // open() found a table that fits (maybe of no records)
  DoesNotFit, // the entry count describes a table that does not fit the file
  ReadFailed, // the host reported an error, or the file ended early while read
  NoMemory,   // the block buffer could not be had
};

// Records come this many at a time: enough that a read costs nothing per
// record, few enough that memory stays flat however long the table is and
// that the block is still in the processor's cache when its names are
// written out (measured: bench/sweep.py).
inline constexpr std::size_t table_block_records = 1024;

// Records as stored, consecutive in the table, for a caller that needs no
// more of each than its bytes. They stay valid until the next call of next()
// or next_run().
struct RecordRun {
  const EntryRecord* records = nullptr;
  std::size_t count = 0;
  std::uint32_t first_index = 0; // place in the table of records[0]
};

class EntryReader {
public:
  // Reads the header, locates the table and sets up the block buffer; again,
  // it hands out the records from the first on.
  TableStatus open(const ArchiveFile& archive);
  // The next record in table order; false at the end, or when a block could
  // not be read (status() is then ReadFailed).
  bool next(Entry& entry);
  // The records not handed out yet, up to the end of the block in memory
  // (the next block is read when none is left); false as next() is.
  bool next_run(RecordRun& run);
  TableStatus status() const { return status_; }
  const ArchiveHeader& header() const { return header_; }
  const TableLocation& location() const { return location_; }

private:
  // Makes sure a record not handed out yet is in memory; false at the end
  // or when the block could not be read.
  bool fill_block();

  const ArchiveFile* archive_ = nullptr;
  TableStatus status_ = TableStatus::ReadFailed;
  ArchiveHeader header_{};
  TableLocation location_;
  std::unique_ptr<EntryRecord[]> block_;
  std::size_t block_records_ = 0;
  std::uint32_t block_first_ = 0; // index of the block's first record
  std::size_t in_block_ = 0;      // records of the block read so far
  std::size_t block_filled_ = 0;  // records in the block
};

} // namespace qdv
