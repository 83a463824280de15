#include "archive/entry_table.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/messages.h"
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
  table.bytes.reset(new (std::nothrow) unsigned char[table_size]);
  if (!table.bytes) return TableLoad::NoMemory;
  table.size = static_cast<std::size_t>(table_size);
  std::int64_t delivered =
      platform::read_at(archive.file, archive.length - table_size, table.bytes.get(), table.size);
  return delivered == static_cast<std::int64_t>(table_size) ? TableLoad::Loaded
                                                             : TableLoad::Damaged;
}

static void list_entry(const EntryRecord& record) {
  print_line("", entry_name(record), entry_name_length(record));
}

static int report_damaged_archive(const ArchiveFile& archive) {
  std::printf("Damaged archive %s\n", archive.path);
  return run_stopped;
}

int walk_entry_table(RunState& state, const ArchiveFile& archive) {
  if (!read_archive_header(state, archive)) return report_damaged_archive(archive);
  std::uint32_t count = entry_count(state.header);
  if (count == 0) return run_complete;

  EntryTable table;
  switch (load_entry_table(archive, count, table)) {
    case TableLoad::Loaded:
      break;
    case TableLoad::Damaged:
      return report_damaged_archive(archive);
    case TableLoad::NoMemory:
      std::printf("Memory not enough\n");
      return run_stopped;
  }

  for (std::size_t position = 0; position < table.size; position += entry_record_size) {
    std::memcpy(state.current_entry.bytes, table.bytes.get() + position, entry_record_size);
    const EntryRecord& entry = state.current_entry;
    switch (state.mode) {
      case RunMode::List:
        list_entry(entry);
        // Nobody reads the rest of a listing whose output has failed.
        if (std::ferror(stdout)) return run_incomplete;
        break;
      case RunMode::ExtractAll:
        extract_entry(state, archive, entry_data_offset(entry), entry_data_length(entry));
        break;
      case RunMode::ExtractByPrefix:
      case RunMode::ExtractBySuffix:
        if (entry_name_matches(state, entry_name(entry), entry_name_length(entry)) == 0) {
          extract_entry(state, archive, entry_data_offset(entry), entry_data_length(entry));
        }
        break;
    }
  }
  return state.member_trouble ? run_incomplete : run_complete;
}
