#include "check/member_findings.h"

#include <algorithm>
#include <cstdint>

#include "check/name_words.h"

#include "frontend/verdict_words.h"
#include "qdv/ascii_case.h"
#include "qdv/layout.h"
#include "qdv/output_name.h"

bool plainly_safe(const unsigned char* name, std::size_t length, bool within) {
  // Of those bytes, a device name is three letters, or four with a digit.
  auto may_name_device = [](unsigned char first, std::size_t base) {
    if (base < 3 || base > 4) return false;
    unsigned char folded = qdv::fold_ascii_case(first);
    return folded == 'a' || folded == 'c' || folded == 'l' || folded == 'n' || folded == 'p';
  };
  if (length == 0) return false;
  constexpr std::size_t none = ~std::size_t{0};
  std::size_t part = 0;         // where the level in hand starts
  std::size_t part_dot = none;  // its first dot
  std::size_t first_dot = none; // the whole name's
  auto level_ends_at = [&](std::size_t end) {
    if (end == part || name[end - 1] == '.') return false;
    if (may_name_device(name[part], std::min(part_dot, end) - part)) return false;
    part = end + 1;
    part_dot = none;
    return true;
  };
  for (std::size_t at = 0; at < length; at += 8) {
    std::size_t count = std::min<std::size_t>(8, length - at);
    std::uint64_t word =
        within ? check::words::load_within(name + at, count) : check::words::load(name + at, count);
    // A letter of either case is a-z once 0x20 is set, and no other byte is.
    std::uint64_t plain = check::words::in_range(word | check::words::ones * 0x20, 'a', 'z') |
                          check::words::in_range(word, '0', '9') | check::words::equal(word, '_') |
                          check::words::equal(word, '-');
    // The rest, in order: a dot or a separator, or a byte that needs the rules.
    for (std::uint64_t rest = ~plain & check::words::first(count); rest != 0; rest &= rest - 1) {
      std::size_t i = at + check::words::first_marked(rest);
      if (name[i] == '.') {
        part_dot = std::min(part_dot, i);
        first_dot = std::min(first_dot, i);
        continue;
      }
      bool separator = name[i] == '\\' || name[i] == '/';
      if (!separator || !level_ends_at(i)) return false;
    }
  }
  return level_ends_at(length) && !may_name_device(name[0], std::min(first_dot, length));
}

// `flat` is the caller's, its memory used again from member to member.
std::string unsafe_reason(const unsigned char* name, std::size_t length, std::string& flat) {
  if (!qdv::flatten_entry_name(name, length, flat)) return flat_name_refused_reason;
  if (qdv::windows_refuses_file_name(flat)) return "its file name is refused on Windows";
  std::size_t bad_level = 0;
  qdv::TreeVerdict verdict = qdv::tree_name_verdict(name, length, &bad_level);
  if (verdict != qdv::TreeVerdict::Safe) return unsafe_name_reason(verdict);
  // A level that this host takes, and a Windows extraction would not; the
  // file's own name was judged flattened above.
  for (std::size_t start = 0, end = 0; end < length; ++end) {
    if (name[end] != '\\' && name[end] != '/') continue;
    flat.assign(reinterpret_cast<const char*>(name) + start, end - start);
    if (qdv::windows_refuses_file_name(flat))
      return "a directory level of it is refused on Windows";
    start = end + 1;
  }
  return {};
}

namespace {

std::string why_unsafe(const unsigned char* name, std::size_t length, bool within,
                       std::string& flat) {
  if (plainly_safe(name, length, within)) return {};
  return unsafe_reason(name, length, flat);
}

} // namespace

void report_member_alone(const qdv::Entry& entry, const qdv::TableLocation& table,
                         std::uint64_t file_length, const qdv::NameCharset& names,
                         FindingSink& sink, MemberScratch& scratch) {
  std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
  std::uint64_t end = std::uint64_t{entry.offset} + entry.length;
  if (entry.available < entry.length) {
    sink.add(name, "runs past the end of the file (offset " + std::to_string(entry.offset) +
                       ", length " + std::to_string(entry.length) + ", file " +
                       std::to_string(file_length) + " bytes)");
  }
  if (entry.length > 0 && entry.offset < qdv::archive_header_size) {
    sink.add(name, "overlaps the header (offset " + std::to_string(entry.offset) + ")");
  }
  if (entry.length > 0 && end > table.start && entry.offset < file_length && table.count > 0) {
    sink.add(name, "overlaps the entry table (offset " + std::to_string(entry.offset) +
                       ", length " + std::to_string(entry.length) + ", table at " +
                       std::to_string(table.start) + ")");
  }
  // Judged as extract takes it: decoded from the set, as every command
  // that reads names decodes them.
  const unsigned char* judged = entry.name;
  std::size_t judged_length = entry.name_length;
  if (names.converts()) {
    std::string& decoded = scratch.decoded;
    if (names.to_display(entry.name, entry.name_length, decoded) !=
        qdv::NameConversion::Converted) {
      sink.add(name, "not a " + names.name() + " name; extract leaves it out");
      return;
    }
    judged = reinterpret_cast<const unsigned char*>(decoded.data());
    judged_length = decoded.size();
  }
  std::string unsafe = why_unsafe(judged, judged_length,
                                  check::words::in_record(judged, entry.record), scratch.flat);
  if (!unsafe.empty()) sink.add(name, "unsafe to extract: " + unsafe);
}

std::string short_file_finding(std::uint64_t file_length) {
  if (file_length >= qdv::archive_header_size) return {};
  return "not an archive: " + std::to_string(file_length) + " bytes, shorter than the " +
         std::to_string(qdv::archive_header_size) + "-byte header";
}
