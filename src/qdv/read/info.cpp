// qdv info: what the archive is made of: its members and their bytes, where
// its table lies, the bytes between the header and the table that no member
// holds or that more than one does, and the header's uninterpreted bytes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/human_size.h"
#include "frontend/status.h"
#include "uninterpreted.h"

namespace {

struct Span {
  std::uint64_t start;
  std::uint64_t end;
};

struct Coverage {
  std::uint64_t free = 0;
  std::uint64_t overlapping = 0;
};

// The bytes of [from, to) that no span holds, and those that two or more
// do, counted once however many hold them, from spans given in order of
// their starts: nothing is held for each.
class CoverageSweep {
public:
  CoverageSweep(std::uint64_t from, std::uint64_t to)
      : from_(from), to_(to), covered_(from), counted_(from) {}

  // False, and the span not taken, when it starts before the last one did.
  bool add(Span span) {
    if (span.start < last_start_) return false;
    last_start_ = span.start;
    span.start = std::clamp(span.start, from_, to_);
    span.end = std::clamp(span.end, from_, to_);
    if (span.start >= span.end) return true;
    if (span.start > covered_) coverage_.free += span.start - covered_;
    std::uint64_t twice_from = std::max(span.start, counted_);
    std::uint64_t twice_to = std::min(span.end, covered_);
    if (twice_to > twice_from) {
      coverage_.overlapping += twice_to - twice_from;
      counted_ = twice_to;
    }
    covered_ = std::max(covered_, span.end);
    return true;
  }
  Coverage finish() const {
    Coverage coverage = coverage_;
    if (to_ > covered_) coverage.free += to_ - covered_;
    return coverage;
  }

private:
  std::uint64_t from_;
  std::uint64_t to_;
  std::uint64_t covered_; // every byte before it is held
  std::uint64_t counted_; // every overlap before it is counted
  std::uint64_t last_start_ = 0;
  Coverage coverage_;
};

// The header as xxd -a shows it: 16 bytes a line, each run of lines of
// zeros as one "*".
std::string header_dump(const qdv::ArchiveHeader& header) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  bool skipping = false;
  for (std::size_t at = 0; at < qdv::archive_header_size; at += 16) {
    std::size_t count = std::min<std::size_t>(16, qdv::archive_header_size - at);
    const unsigned char* bytes = header.bytes + at;
    bool zeros = std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
    bool last = at + count == qdv::archive_header_size;
    if (zeros && !last) {
      if (!skipping) text += "*\n";
      skipping = true;
      continue;
    }
    skipping = false;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08zx:", at);
    text += offset;
    for (std::size_t i = 0; i < 16; ++i) {
      if (i % 2 == 0) text += ' ';
      if (i < count) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
      } else {
        text += "  ";
      }
    }
    text += "  ";
    for (std::size_t i = 0; i < count; ++i)
      text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    text += '\n';
  }
  return text;
}

} // namespace

int run_info(const CommandOptions& options) {
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  ArchiveWalk walk({}, &out);
  if (!walk.open(options.archive)) return status_trouble;
  const qdv::TableLocation table = walk.reader().location();
  // The members' room: between the header and the table (or the file's end).
  std::uint64_t room_end = table.count > 0 ? table.start : walk.archive().length;
  std::uint64_t room_start = std::min<std::uint64_t>(qdv::archive_header_size, room_end);
  CoverageSweep sweep(room_start, room_end);
  bool in_order = true;
  std::uint64_t members = 0;
  std::uint64_t bytes = 0;
  qdv::Entry entry;
  while (walk.next(entry)) {
    ++members;
    bytes += entry.length;
    if (in_order) in_order = sweep.add({entry.offset, entry.offset + entry.available});
    walk.stop_if_interrupted();
  }
  if (walk.finish(status_done) != status_done) return status_trouble;
  // Members out of the order of their offsets: their spans held and sorted,
  // 16 bytes each.
  if (!in_order) {
    if (!walk.rewind()) return status_trouble;
    std::vector<Span> spans;
    while (walk.next(entry)) {
      if (entry.available > 0) spans.push_back({entry.offset, entry.offset + entry.available});
      walk.stop_if_interrupted();
    }
    if (walk.finish(status_done) != status_done) return status_trouble;
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    sweep = CoverageSweep(room_start, room_end);
    for (const Span& span : spans)
      sweep.add(span);
  }
  Coverage coverage = sweep.finish();
  const qdv::ArchiveHeader& header = walk.reader().header();
  // A file shorter than the header, which the commands take for an archive
  // of no members, has no header bytes to show: what was read of it is
  // not a header.
  bool whole_header = walk.archive().length >= qdv::archive_header_size;
  std::string uninterpreted = whole_header ? header_uninterpreted(header) : std::string();

  std::string text;
  if (options.json) {
    text = std::string("{\"members\":") + std::to_string(members) +
           ",\"member_bytes\":" + std::to_string(bytes) +
           ",\"file_bytes\":" + std::to_string(walk.archive().length) +
           ",\"table_offset\":" + std::to_string(table.start) +
           ",\"free_bytes\":" + std::to_string(coverage.free) +
           ",\"overlapping_bytes\":" + std::to_string(coverage.overlapping);
    if (!all_zero(uninterpreted)) text += ",\"header_hex\":\"" + as_hex(uninterpreted) + "\"";
    text += "}\n";
  } else {
    auto size = [&](std::uint64_t value) {
      return options.human ? human_size(value) : std::to_string(value);
    };
    text = std::string("Members:            ") + std::to_string(members) + "\n" +
           "Member bytes:       " + size(bytes) + "\n" +
           "File bytes:         " + size(walk.archive().length) + "\n" +
           "Table offset:       " + std::to_string(table.start) + " (" +
           std::to_string(table.count) + (table.count == 1 ? " record" : " records") + " of " +
           std::to_string(qdv::entry_record_size) + " bytes)\n" +
           "Free bytes:         " + size(coverage.free) + "\n" +
           "Overlapping bytes:  " + size(coverage.overlapping) + "\n";
    if (!whole_header) {
      text += "Header:             none: the file is shorter than its " +
              std::to_string(qdv::archive_header_size) + " bytes\n";
    } else if (all_zero(uninterpreted)) {
      text += "Header:             no uninterpreted byte set\n";
    } else {
      text += "Header (all but the member count at 512-515 uninterpreted):\n" + header_dump(header);
    }
  }
  out.write(text.data(), text.size());
  return flush_or_complain(out) ? status_done : status_incomplete;
}
