#include "archive/entry_table.h"

#include <cstring>
#include <new>

#include "extract/extract_entry.h"
#include "extract/name_selection.h"

bool read_archive_header(RunState& state, const ArchiveFile& archive) {
  std::memset(state.header.bytes, 0, sizeof state.header.bytes);
  return platform::read_at(archive.file, 0, state.header.bytes, archive_header_size) >= 0;
}

TableLoad load_entry_table(const ArchiveFile& archive, std::uint32_t count, EntryTable& table) {
  // In 64 bits, so that no count wraps around to a small table: a table that
  // would reach into the header or before the file's start is a lie.
  std::uint64_t table_size = std::uint64_t{count} * entry_record_size;
  if (archive.length < archive_header_size || table_size > archive.length - archive_header_size) {
    return TableLoad::Damaged;
  }
  table.start = archive.length - table_size;
  table.count = count;
  table.block_records = count < table_block_records ? count : table_block_records;
  table.block.reset(new (std::nothrow) unsigned char[table.block_records * entry_record_size]);
  return table.block ? TableLoad::Loaded : TableLoad::NoMemory;
}

bool read_table_block(const ArchiveFile& archive, const EntryTable& table, std::uint32_t first,
                      std::size_t records) {
  std::size_t size = records * entry_record_size;
  std::int64_t delivered =
      platform::read_at(archive.file, table.start + std::uint64_t{first} * entry_record_size,
                        table.block.get(), size);
  return delivered == static_cast<std::int64_t>(size);
}

static int report_damaged_archive(const ArchiveFile& archive, OutputBuffer& out) {
  out.line("Damaged archive ", archive.path, std::strlen(archive.path));
  return run_stopped;
}

int walk_entry_table(RunState& state, const ArchiveFile& archive,
                     const platform::ProtectedFiles& keep, OutputBuffer& out) {
  if (!read_archive_header(state, archive)) return report_damaged_archive(archive, out);
  std::uint32_t count = entry_count(state.header);
  if (count == 0) return run_complete;

  EntryTable table;
  switch (load_entry_table(archive, count, table)) {
    case TableLoad::Loaded:
      break;
    case TableLoad::Damaged:
      return report_damaged_archive(archive, out);
    case TableLoad::NoMemory:
      out.line("Memory not enough", "", 0);
      return run_stopped;
  }

  bool member_trouble = false;
  for (std::uint32_t first = 0; first < table.count; first += table.block_records) {
    std::size_t records =
        table.count - first < table.block_records ? table.count - first : table.block_records;
    // The table fits the file, so only a read error or a file cut short while
    // it is read ends up here.
    if (!read_table_block(archive, table, first, records)) {
      return report_damaged_archive(archive, out);
    }
    for (std::size_t i = 0; i < records; ++i) {
      std::memcpy(state.current_entry.bytes, table.block.get() + i * entry_record_size,
                  entry_record_size);
      const EntryRecord& entry = state.current_entry;
      bool selected = false;
      switch (state.mode) {
        case RunMode::List:
          out.line(entry_name(entry), entry_name_length(entry));
          break;
        case RunMode::ExtractAll:
          selected = true;
          break;
        case RunMode::ExtractByPrefix:
        case RunMode::ExtractBySuffix:
          selected = entry_name_matches(state, entry_name(entry), entry_name_length(entry)) == 0;
          break;
      }
      if (!selected) continue;
      switch (extract_entry(entry, archive, keep, out)) {
        case MemberOutcome::Written:
          break;
        case MemberOutcome::NotWritten:
        case MemberOutcome::Damaged:
          member_trouble = true;
          break;
        case MemberOutcome::Interrupted:
          return run_interrupted;
      }
      if (platform::interrupt_requested()) return run_interrupted;
    }
    if (platform::interrupt_requested()) return run_interrupted;
    // Nobody reads the rest of a listing whose output has failed.
    if (state.mode == RunMode::List && out.failed()) return run_incomplete;
  }
  return member_trouble ? run_incomplete : run_complete;
}
