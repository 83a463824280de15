/*
 * Takes one archive through a command: the file is opened, then its entry table, and records are
 * pulled one at a time, converted where a character set asks for it and tried on the patterns.
 * Failures to open or read are reported here, so a caller only has to turn false into a status.
 * What the passes leave behind, the patterns used and the names left out, is weighed by finish()
 * once they are over. The two functions at the end put the names a walk yields into a NameIndex.
 */
#include "archive_walk.h"

#include <algorithm>
#include <string_view>

#include "frontend/diagnostics.h"
#include "frontend/progress.h"
#include "frontend/status.h"
#include "platform/host.h"
#include "qdv/layout.h"

// `out` and `names` are kept as pointers, so both must outlive the walk.
ArchiveWalk::ArchiveWalk(const std::vector<std::string>& patterns, qdv::OutputBuffer* out,
                         const qdv::NameCharset* names)
    : selection_(patterns), out_(out), names_(names) {}

bool ArchiveWalk::exclude_all(const std::vector<std::string>& patterns,
                              const std::vector<std::string>& files) {
  std::vector<std::string> excluded;
  // Nothing is excluded until all of it has been read: a failure leaves the selection as it was.
  if (!read_exclusions(patterns, files, excluded)) return false;
  selection_.exclude(std::move(excluded));
  return true;
}

bool ArchiveWalk::open_file(const std::string& path) {
  qdv::ArchiveOpenResult opened = qdv::open_archive_file(path.c_str(), archive_);
  switch (opened.status) {
    case qdv::ArchiveOpen::Opened:
      break;
    case qdv::ArchiveOpen::CannotOpen:
      complain(path.c_str(), qdv::describe_host_error(opened.host_error));
      return false;
    case qdv::ArchiveOpen::NotPlainFile:
      complain(path.c_str(), "not a plain file");
      return false;
  }
  return true;
}

bool ArchiveWalk::open_table() {
  switch (reader_.open(archive_)) {
    case qdv::TableStatus::Ready:
      return true;
    case qdv::TableStatus::DoesNotFit:
      complain(archive_.path, "damaged archive: the entry table does not fit the file");
      return false;
    case qdv::TableStatus::ReadFailed:
      complain(archive_.path, "damaged archive: the header could not be read");
      return false;
    case qdv::TableStatus::NoMemory:
      complain(archive_.path, "not enough memory for the entry table");
      return false;
  }
  return false;
}

bool ArchiveWalk::rewind() {
  // Set even when the table fails to open again; from here on next() drops undecodable names
  // without a warning.
  rewound_ = true;
  if (reader_.open(archive_) == qdv::TableStatus::Ready) return true;
  complain(archive_.path, "damaged archive: the header could not be read again");
  return false;
}

ArchiveWalk::Pick ArchiveWalk::pick(qdv::Entry& entry, PatternSelection& selection,
                                    std::string& converted) const {
  // Conversion comes before selection, so patterns are matched against the UTF-8 name. On failure
  // the entry keeps its stored name, which next() quotes in its warning.
  if (converts_names()) {
    if (names_->to_display(entry.name, entry.name_length, converted) !=
        qdv::NameConversion::Converted) {
      return Pick::LeftOut;
    }
    // The entry now points into `converted`, and is good only until that string is changed or
    // destroyed.
    entry.name = reinterpret_cast<const unsigned char*>(converted.data());
    entry.name_length = converted.size();
  }
  return selection.selects(entry) ? Pick::Selected : Pick::Passed;
}

bool ArchiveWalk::next(qdv::Entry& entry) {
  while (true) {
    // Looked at for each record, not each member handed out, so a long stretch that no pattern
    // selects can still be interrupted.
    stop_if_interrupted();
    // False stands for a failed read as well as for the end of the table; finish() tells them
    // apart by the reader's status.
    if (!reader_.next(entry)) return false;
    switch (pick(entry, selection_, converted_)) {
      case Pick::Selected:
        return true;
      case Pick::Passed:
        break;
      case Pick::LeftOut:
        // Said once, on the first pass over the table.
        if (!rewound_) {
          warn(archive_.path, entry.name, entry.name_length,
               "not a " + names_->name() + " name; left out");
        }
        left_out_ = true;
        break;
    }
  }
}

ProgressTotals ArchiveWalk::count_selected() const {
  ProgressTotals totals;
  qdv::EntryReader counter;
  // A reader of its own leaves the walk's place in the table alone. If the table does not open,
  // the totals stay as they were constructed.
  if (counter.open(archive_) != qdv::TableStatus::Ready) return totals;
  // Selecting on a copy keeps this count from marking patterns as used in the selection that
  // finish() asks.
  PatternSelection selection = selection_;
  std::string converted;
  qdv::Entry entry;
  while (counter.next(entry)) {
    if (pick(entry, selection, converted) != Pick::Selected) continue;
    ++totals.members;
    totals.bytes += entry.available;
  }
  return totals;
}

void ArchiveWalk::stop_if_interrupted() {
  if (!qdv::platform::interrupt_requested()) return;
  erase_progress_line();
  // The callback may still let last messages out, so it runs before the flush, and both come
  // before the run is ended.
  if (before_interrupt_) before_interrupt_();
  if (out_ != nullptr) out_->flush();
  qdv::platform::end_as_interrupted();
}

int ArchiveWalk::finish(int status) const {
  // Tested before the patterns: in a table read only in part, a pattern that selected nothing may
  // have had its member further on.
  if (reader_.status() == qdv::TableStatus::ReadFailed) {
    complain(archive_.path, "damaged archive: the entry table could not be read to its end");
    return status_trouble;
  }
  if (!selection_.all_used_or_complain(archive_.path)) return status_incomplete;
  // A name left out only turns done into incomplete; a status that already says something else is
  // kept.
  return left_out_ && status == status_done ? status_incomplete : status;
}

bool index_table(ArchiveWalk& walk, qdv::NameIndex& index,
                 const std::function<bool(const qdv::Entry&, std::uint32_t replaced)>& each) {
  if (!walk.hands_out_all()) {
    // Members left out, or names converted: one at a time, as handed out.
    qdv::Entry entry;
    while (walk.next(entry)) {
      std::uint32_t replaced = qdv::NameIndex::none;
      std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
      // `none` as the result means the name did not fit, and `each` is not called for it; `none`
      // in `replaced` only means the name is new.
      if (index.add(name, &replaced) == qdv::NameIndex::none || !each(entry, replaced))
        return false;
    }
    return true;
  }
  constexpr std::size_t most = 256;
  std::string_view names[most];
  std::uint32_t replaced[most];
  qdv::RecordRun run;
  // Runs come straight from the reader, past selection and conversion, which is right only because
  // hands_out_all() held above.
  while (walk.reader().next_run(run)) {
    walk.stop_if_interrupted();
    for (std::size_t done = 0; done < run.count;) {
      // A run of 600 records is taken as 256, 256 and 88, so the two arrays never overflow.
      std::size_t count = std::min(most, run.count - done);
      const qdv::EntryRecord* records = run.records + done;
      for (std::size_t i = 0; i < count; ++i)
        names[i] = qdv::stored_name(records[i]);
      std::size_t added = index.add_many(names, count, replaced);
      for (std::size_t i = 0; i < added; ++i) {
        // The record's place in the whole table: in a run that starts at 1000, with 256 done, i =
        // 3 is entry 1259.
        auto place = static_cast<std::uint32_t>(run.first_index + done + i);
        if (!each(qdv::describe_entry(records[i], place, walk.archive().length), replaced[i]))
          return false;
      }
      // Names that did fit have been passed to `each` by now; only then does the full index end
      // the walk.
      if (added < count) return false;
      done += count;
    }
  }
  return true;
}

bool index_name_or_complain(const ArchiveWalk& walk, qdv::NameIndex& index,
                            const qdv::Entry& entry) {
  std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
  if (index.add(name) != qdv::NameIndex::none) return true;
  complain(walk.archive().path, "not enough memory for the index of its members");
  return false;
}
