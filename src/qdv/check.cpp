// qdv check: reads the table and every member's bounds, and reports what
// would hurt a reader or an extraction, one line each on standard output.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "common/name_hash.h"
#include "diagnostics.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/ascii_case.h"
#include "qdv/output_name.h"
#include "status.h"
#include "verdict_words.h"

namespace {

// What is kept of each member for the checks that compare members: 32 bytes
// a member, so that a table of a million costs 32 MB, not its names.
struct Member {
  std::uint64_t folded_hash;
  std::uint64_t flat_hash;
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t index;
};

// Why extracting the name, flattened or as a tree, would be refused or
// could land elsewhere; empty when it is safe. The rules are the ones
// extraction itself applies.
std::string why_unsafe(const unsigned char* name, std::size_t length) {
  std::string flat;
  if (!qdv::flatten_entry_name(name, length, flat)) return "its file name is refused on this host";
  if (qdv::windows_refuses_file_name(flat)) return "its file name is refused on Windows";
  return words_for(qdv::split_tree_name(name, length).verdict).finding;
}

class Findings {
public:
  Findings(qdv::OutputBuffer& out) : out_(out) {}
  void add(const std::string& name, const std::string& finding) {
    out_.write(name.data(), name.size());
    out_.write(": ", 2);
    out_.write(finding.data(), finding.size());
    out_.write("\n", 1);
    ++count_;
  }
  std::uint64_t count() const { return count_; }

private:
  qdv::OutputBuffer& out_;
  std::uint64_t count_ = 0;
};

// The stored name of the record at `index`, read again from the table, as
// the walk hands it out.
std::string name_at(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                    const qdv::NameCharset& names, std::uint32_t index) {
  qdv::EntryRecord record{};
  qdv::platform::read_at(archive.file, table.start + std::uint64_t{index} * qdv::entry_record_size,
                         record.bytes, sizeof record.bytes);
  return shown_name(names, std::string(reinterpret_cast<const char*>(qdv::entry_name(record)),
                                       qdv::entry_name_length(record)));
}

std::string flattened(const std::string& name) {
  std::string flat;
  qdv::flatten_entry_name(reinterpret_cast<const unsigned char*>(name.data()), name.size(), flat);
  return flat;
}

// Members whose key hashes alike, checked against their names read again:
// `same` says whether two names really collide.
template <typename Key, typename Same, typename Report>
void report_collisions(std::vector<Member>& members, Key key, const qdv::ArchiveFile& archive,
                       const qdv::TableLocation& table, const qdv::NameCharset& names, Same same,
                       Report report) {
  std::sort(members.begin(), members.end(), [&](const Member& a, const Member& b) {
    return key(a) != key(b) ? key(a) < key(b) : a.index < b.index;
  });
  for (std::size_t i = 0; i < members.size();) {
    std::size_t j = i + 1;
    while (j < members.size() && key(members[j]) == key(members[i]))
      ++j;
    // Within a run of equal hashes, each member is paired with the first
    // earlier one whose name really collides.
    for (std::size_t later = i + 1; later < j; ++later) {
      std::string later_name = name_at(archive, table, names, members[later].index);
      for (std::size_t earlier = i; earlier < later; ++earlier) {
        std::string earlier_name = name_at(archive, table, names, members[earlier].index);
        if (same(earlier_name, later_name)) {
          report(earlier_name, members[earlier].index, later_name, members[later].index);
          break;
        }
      }
    }
    i = j;
  }
}

std::string place(std::uint32_t index) {
  return "entry " + std::to_string(std::uint64_t{index} + 1);
}

} // namespace

int run_check(const CheckOptions& options) {
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  ArchiveWalk walk({}, &out, &names);
  if (!walk.open(options.archive)) return status_trouble;
  const qdv::ArchiveFile& archive = walk.archive();
  const qdv::TableLocation table = walk.reader().location();

  Findings findings(out);
  std::vector<Member> members;
  qdv::Entry entry;
  // First what each member shows alone, in table order.
  while (walk.next(entry)) {
    std::string name(reinterpret_cast<const char*>(entry.name), entry.name_length);
    std::uint64_t end = std::uint64_t{entry.offset} + entry.length;
    if (entry.available < entry.length) {
      findings.add(name, "runs past the end of the file (offset " + std::to_string(entry.offset) +
                             ", length " + std::to_string(entry.length) + ", file " +
                             std::to_string(archive.length) + " bytes)");
    }
    if (entry.length > 0 && entry.offset < qdv::archive_header_size) {
      findings.add(name, "overlaps the header (offset " + std::to_string(entry.offset) + ")");
    }
    if (entry.length > 0 && end > table.start && entry.offset < archive.length && table.count > 0) {
      findings.add(name, "overlaps the entry table (offset " + std::to_string(entry.offset) +
                             ", length " + std::to_string(entry.length) + ", table at " +
                             std::to_string(table.start) + ")");
    }
    std::string unsafe = why_unsafe(entry.name, entry.name_length);
    if (!unsafe.empty()) findings.add(name, "unsafe to extract: " + unsafe);
    members.push_back({qdv::hash_name(qdv::fold_ascii_case(name)), qdv::hash_name(flattened(name)),
                       entry.offset, entry.length, entry.index});
  }
  const int walked = walk.finish(status_done); // incomplete: a name left out (--names)
  if (walked == status_trouble) {
    flush_or_complain(out);
    return status_trouble;
  }

  // Then what members show against each other.
  auto fold = [](const std::string& name) { return qdv::fold_ascii_case(name); };
  report_collisions(
      members, [](const Member& m) { return m.folded_hash; }, archive, table, names,
      [&](const std::string& a, const std::string& b) { return fold(a) == fold(b); },
      [&](const std::string& first, std::uint32_t first_index, const std::string&,
          std::uint32_t later_index) {
        findings.add(first, "stored more than once (" + place(first_index) + " and " +
                                place(later_index) + ")");
      });
  report_collisions(
      members, [](const Member& m) { return m.flat_hash; }, archive, table, names,
      [&](const std::string& a, const std::string& b) {
        return fold(a) != fold(b) && flattened(a) == flattened(b);
      },
      [&](const std::string& first, std::uint32_t, const std::string& later, std::uint32_t) {
        findings.add(first,
                     "flattens to the same file as " + later + " (" + flattened(first) + ")");
      });

  // Overlaps: in order of offset, each member against the one reaching
  // furthest before it.
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  });
  std::uint64_t furthest_end = 0;
  const Member* furthest = nullptr;
  for (const Member& member : members) {
    if (member.length == 0) continue;
    std::uint64_t end = std::uint64_t{member.offset} + member.length;
    if (furthest != nullptr && member.offset < furthest_end) {
      findings.add(name_at(archive, table, names, member.index),
                   "overlaps " + name_at(archive, table, names, furthest->index) + " (offsets " +
                       std::to_string(furthest->offset) + " and " + std::to_string(member.offset) +
                       ")");
    }
    if (end > furthest_end) {
      furthest_end = end;
      furthest = &member;
    }
  }

  bool delivered = flush_or_complain(out);
  if (!delivered) return status_incomplete;
  return findings.count() == 0 ? walked : status_incomplete;
}
