#include "extract/extract_entry.h"

#include <string>

#include "extract/output_name.h"

MemberOutcome extract_entry(const EntryRecord& entry, const ArchiveFile& archive,
                            const platform::ProtectedFiles& keep, OutputBuffer& out) {
  std::size_t name_length = entry_name_length(entry);
  out.line("Extracting ", entry_name(entry), name_length);

  std::string output_name;
  platform::File output;
  if (!flatten_entry_name(entry_name(entry), name_length, output_name) ||
      !platform::create_output_file(output_name.c_str(), keep, &output)) {
    out.line("Cannot write ", output_name.data(), output_name.size());
    return MemberOutcome::NotWritten;
  }

  // Only bytes that the archive holds are moved: a length that runs past the
  // end of the file costs nothing beyond what is there.
  std::uint32_t data_offset = entry_data_offset(entry);
  std::uint32_t data_length = entry_data_length(entry);
  std::uint64_t available = 0;
  if (data_offset < archive.length) {
    std::uint64_t room = archive.length - data_offset;
    available = data_length < room ? data_length : room;
  }
  std::int64_t moved = platform::copy_range(archive.file, data_offset, output, available);
  if (moved >= 0 && static_cast<std::uint64_t>(moved) < available &&
      platform::interrupt_requested()) {
    platform::discard_partial_file(output_name.c_str(), output);
    return MemberOutcome::Interrupted;
  }
  if (moved < 0) {
    // A partial file would pass for a whole one.
    platform::discard_partial_file(output_name.c_str(), output);
    out.line("Cannot write ", output_name.data(), output_name.size());
    return MemberOutcome::NotWritten;
  }
  if (!platform::close_file(output)) {
    // Some file systems report a lost write only here.
    platform::remove_file(output_name.c_str());
    out.line("Cannot write ", output_name.data(), output_name.size());
    return MemberOutcome::NotWritten;
  }
  if (static_cast<std::uint64_t>(moved) < data_length) {
    out.line("Damaged member ", entry_name(entry), name_length);
    return MemberOutcome::Damaged;
  }
  return MemberOutcome::Written;
}
