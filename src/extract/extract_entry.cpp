#include "extract/extract_entry.h"

#include <string>

#include "common/messages.h"
#include "extract/output_name.h"

void extract_entry(RunState& state, const ArchiveFile& archive, std::uint32_t data_offset,
                   std::uint32_t data_length) {
  const EntryRecord& entry = state.current_entry;
  std::size_t name_length = entry_name_length(entry);
  print_line("Extracting ", entry_name(entry), name_length);

  std::string output_name;
  platform::File output;
  if (!flatten_entry_name(entry_name(entry), name_length, output_name) ||
      !platform::create_output_file(output_name.c_str(), archive.identity, &output)) {
    print_line("Cannot write ", output_name.data(), output_name.size());
    state.member_trouble = true;
    return;
  }

  // Only bytes that the archive holds are moved: a length that runs past the
  // end of the file costs nothing beyond what is there.
  std::uint64_t available = 0;
  if (data_offset < archive.length) {
    std::uint64_t room = archive.length - data_offset;
    available = data_length < room ? data_length : room;
  }
  std::int64_t moved = platform::copy_range(archive.file, data_offset, output, available);
  bool closed = platform::close_file(output);
  if (moved < 0 || !closed) {
    // A partial file would pass for a whole one.
    platform::remove_file(output_name.c_str());
    print_line("Cannot write ", output_name.data(), output_name.size());
    state.member_trouble = true;
    return;
  }
  if (static_cast<std::uint64_t>(moved) < data_length) {
    print_line("Damaged member ", entry_name(entry), name_length);
    state.member_trouble = true;
  }
}
