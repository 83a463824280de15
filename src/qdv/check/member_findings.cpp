#include "check/member_findings.h"

#include "frontend/verdict_words.h"
#include "qdv/layout.h"
#include "qdv/output_name.h"

namespace {

// Why extracting the name, flattened or as a tree, would be refused or
// could land elsewhere; empty when it is safe. The rules are the ones
// extraction itself applies.
// `flat` is the caller's, its memory used again from member to member.
std::string why_unsafe(const unsigned char* name, std::size_t length, std::string& flat) {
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
  std::string& decoded = scratch.decoded;
  if (names.to_display(entry.name, entry.name_length, decoded) != qdv::NameConversion::Converted) {
    sink.add(name, "not a " + names.name() + " name; extract leaves it out");
    return;
  }
  std::string unsafe = why_unsafe(reinterpret_cast<const unsigned char*>(decoded.data()),
                                  decoded.size(), scratch.flat);
  if (!unsafe.empty()) sink.add(name, "unsafe to extract: " + unsafe);
}

std::string short_file_finding(std::uint64_t file_length) {
  if (file_length >= qdv::archive_header_size) return {};
  return "not an archive: " + std::to_string(file_length) + " bytes, shorter than the " +
         std::to_string(qdv::archive_header_size) + "-byte header";
}
