#include "qdv/entry_table.h"

#include <new>

#include "platform/host.h"

namespace qdv {

TableLocation locate_entry_table(std::uint32_t count, std::uint64_t file_length) {
  // In 64 bits, so that no count wraps around to a small table: a table that
  // would reach into the header or before the file's start is a lie.
  std::uint64_t table_size = std::uint64_t{count} * entry_record_size;
  if (file_length < archive_header_size || table_size > file_length - archive_header_size) {
    return {};
  }
  return {TableFit::Fits, file_length - table_size, count};
}

Entry describe_entry(const EntryRecord& record, std::uint32_t index, std::uint64_t file_length) {
  Entry entry;
  entry.record = &record;
  entry.index = index;
  entry.name = entry_name(record);
  entry.name_length = entry_name_length(record);
  entry.offset = entry_data_offset(record);
  entry.length = entry_data_length(record);
  // A length that runs past the end of the file gives only what is there.
  if (entry.offset < file_length) {
    std::uint64_t room = file_length - entry.offset;
    entry.available = entry.length < room ? entry.length : room;
  }
  return entry;
}

TableStatus EntryReader::open(const ArchiveFile& archive) {
  archive_ = &archive;
  // Opened again, it starts again from the first record.
  block_first_ = 0;
  in_block_ = 0;
  block_filled_ = 0;
  // Bytes past a short file's end stay zero: such a file has no entries.
  // Fewer bytes than the file held when examined is a read that failed, or
  // the table would be taken for empty.
  header_ = {};
  std::int64_t got = platform::read_at(archive.file, 0, header_.bytes, archive_header_size);
  std::uint64_t expected =
      archive.length < archive_header_size ? archive.length : archive_header_size;
  if (got < 0 || static_cast<std::uint64_t>(got) < expected)
    return status_ = TableStatus::ReadFailed;
  std::uint32_t count = entry_count(header_);
  if (count == 0) {
    location_ = {TableFit::Fits, archive.length, 0};
    return status_ = TableStatus::Ready;
  }
  location_ = locate_entry_table(count, archive.length);
  if (location_.fit == TableFit::DoesNotFit) return status_ = TableStatus::DoesNotFit;
  block_records_ = count < table_block_records ? count : table_block_records;
  block_.reset(new (std::nothrow) EntryRecord[block_records_]);
  return status_ = block_ ? TableStatus::Ready : TableStatus::NoMemory;
}

bool EntryReader::fill_block() {
  if (status_ != TableStatus::Ready) return false;
  if (in_block_ < block_filled_) return true;
  std::uint32_t first = block_first_ + static_cast<std::uint32_t>(block_filled_);
  if (first >= location_.count) return false;
  std::size_t records = location_.count - first;
  if (records > block_records_) records = block_records_;
  std::size_t size = records * entry_record_size;
  // The table fits the file, so only a read error or a file cut short
  // while it is read ends up short here.
  std::int64_t got =
      platform::read_at(archive_->file, location_.start + std::uint64_t{first} * entry_record_size,
                        block_.get(), size);
  if (got != static_cast<std::int64_t>(size)) {
    status_ = TableStatus::ReadFailed;
    return false;
  }
  block_first_ = first;
  block_filled_ = records;
  in_block_ = 0;
  return true;
}

bool EntryReader::next(Entry& entry) {
  if (!fill_block()) return false;
  entry = describe_entry(block_[in_block_], block_first_ + static_cast<std::uint32_t>(in_block_),
                         archive_->length);
  ++in_block_;
  return true;
}

bool EntryReader::next_run(RecordRun& run) {
  if (!fill_block()) return false;
  run.records = &block_[in_block_];
  run.count = block_filled_ - in_block_;
  run.first_index = block_first_ + static_cast<std::uint32_t>(in_block_);
  in_block_ = block_filled_;
  return true;
}

} // namespace qdv
