#include "check/member_findings.h"

#include <algorithm>
#include <array>

#include "frontend/verdict_words.h"
#include "qdv/ascii_case.h"
#include "qdv/layout.h"
#include "qdv/output_name.h"

namespace {

// Whether a name is of bytes so plain that why_unsafe() has nothing to say
// of it, told in one look at each byte: letters, digits, `_`, `-` and `.`
// in levels of their own, none empty or ending in a dot, and none, nor the
// flattened name, short enough to name a device and starting as one does.
// False says only that the rules must look.
bool plainly_safe(const unsigned char* name, std::size_t length) {
  enum Kind : unsigned char { Other, Plain, Dot, Separator };
  static constexpr auto kinds = [] {
    std::array<Kind, 256> table{};
    for (int c = 0; c < 256; ++c) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-';
      table[c] = plain ? Plain : c == '.' ? Dot : c == '\\' || c == '/' ? Separator : Other;
    }
    return table;
  }();
  // Of those bytes, a device name is three letters, or four with a digit.
  auto may_name_device = [](unsigned char first, std::size_t base) {
    if (base < 3 || base > 4) return false;
    unsigned char folded = qdv::fold_ascii_case(first);
    return folded == 'a' || folded == 'c' || folded == 'l' || folded == 'n' || folded == 'p';
  };
  if (length == 0) return false;
  std::size_t part = 0;           // where the level in hand starts
  std::size_t part_dot = length;  // its first dot
  std::size_t first_dot = length; // the whole name's
  for (std::size_t i = 0; i <= length; ++i) {
    Kind kind = i == length ? Separator : kinds[name[i]];
    if (kind == Plain) continue;
    if (kind == Dot) {
      part_dot = std::min(part_dot, i);
      first_dot = std::min(first_dot, i);
      continue;
    }
    if (kind == Other) return false;
    if (i == part || name[i - 1] == '.') return false;
    if (may_name_device(name[part], std::min(part_dot, i) - part)) return false;
    part = i + 1;
    part_dot = length;
  }
  return !may_name_device(name[0], first_dot);
}

// Why extracting the name, flattened or as a tree, would be refused or
// could land elsewhere; empty when it is safe. The rules are the ones
// extraction itself applies.
// `flat` is the caller's, its memory used again from member to member.
std::string why_unsafe(const unsigned char* name, std::size_t length, std::string& flat) {
  if (plainly_safe(name, length)) return {};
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
  std::string unsafe = why_unsafe(judged, judged_length, scratch.flat);
  if (!unsafe.empty()) sink.add(name, "unsafe to extract: " + unsafe);
}

std::string short_file_finding(std::uint64_t file_length) {
  if (file_length >= qdv::archive_header_size) return {};
  return "not an archive: " + std::to_string(file_length) + " bytes, shorter than the " +
         std::to_string(qdv::archive_header_size) + "-byte header";
}
