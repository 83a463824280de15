#include "qdvextract/walk.h"

#include <cstring>

#include "platform/host.h"
#include "qdv/entry_table.h"
#include "qdvextract/extract_entry.h"
#include "qdvextract/name_selection.h"

namespace {

// A listing needs no more of a record than its name, so it takes the
// records as they lie in the reader's block, with no copy and no decoding.
int list_entry_table(qdv::EntryReader& reader, const qdv::ArchiveFile& archive,
                     Messages& messages) {
  qdv::RecordRun run;
  while (reader.next_run(run)) {
    for (std::size_t i = 0; i < run.count; ++i) {
      messages.listed(qdv::entry_name(run.records[i]), qdv::entry_name_length(run.records[i]));
    }
    if (qdv::platform::interrupt_requested()) return run_interrupted;
    // Nobody reads the rest of a listing whose output has failed.
    if (messages.failed()) return run_incomplete;
  }
  if (reader.status() == qdv::TableStatus::ReadFailed) {
    messages.damaged_archive(archive.path);
    return run_stopped;
  }
  return run_complete;
}

} // namespace

int walk_entry_table(RunState& state, const qdv::ArchiveFile& archive,
                     const qdv::ProtectedFiles& keep, Messages& messages) {
  qdv::EntryReader reader;
  switch (reader.open(archive)) {
    case qdv::TableStatus::Ready:
      break;
    case qdv::TableStatus::DoesNotFit:
    case qdv::TableStatus::ReadFailed:
      messages.damaged_archive(archive.path);
      return run_stopped;
    case qdv::TableStatus::NoMemory:
      messages.memory_not_enough();
      return run_stopped;
  }
  state.header = reader.header();
  if (state.mode == RunMode::List) return list_entry_table(reader, archive, messages);

  bool member_trouble = false;
  MemberScratch scratch;
  qdv::Entry entry;
  while (reader.next(entry)) {
    std::memcpy(state.current_entry.bytes, entry.record->bytes, qdv::entry_record_size);
    bool selected = false;
    switch (state.mode) {
      case RunMode::List:
        break;
      case RunMode::ExtractAll:
        selected = true;
        break;
      case RunMode::ExtractByPrefix:
      case RunMode::ExtractBySuffix:
        selected =
            entry_name_matches(state.mode, state.pattern, entry.name, entry.name_length) == 0;
        break;
    }
    if (selected) {
      // extract_entry has said what went wrong; here it only counts.
      qdv::MemberOutcome outcome = extract_entry(entry, archive, keep, messages, scratch);
      if (outcome == qdv::MemberOutcome::Interrupted) return run_interrupted;
      if (outcome != qdv::MemberOutcome::Written) member_trouble = true;
    }
    if (qdv::platform::interrupt_requested()) return run_interrupted;
  }
  if (reader.status() == qdv::TableStatus::ReadFailed) {
    messages.damaged_archive(archive.path);
    return run_stopped;
  }
  return member_trouble ? run_incomplete : run_complete;
}
