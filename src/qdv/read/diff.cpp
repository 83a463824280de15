// qdv diff: which members differ between two archives, or between an
// archive and the tree extraction writes, in table order of the first and
// then of the other. Names compare as every lookup does; bytes by length
// first, then by content, unread where both are the same bytes of one file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "frontend/verdict_words.h"
#include "json_name.h"
#include "member_facts.h"
#include "name_option.h"
#include "pattern_selection.h"
#include "platform/host.h"
#include "qdv/disk_tree.h"
#include "qdv/member_reader.h"
#include "qdv/name_index.h"
#include "qdv/output_name.h"
#include "uninterpreted.h"

namespace {

namespace platform = qdv::platform;

constexpr std::size_t piece = 1 << 20;

using Facts = MemberFacts::Facts;

// An archive's members, found by name as every lookup finds them: the last
// of each name, which extraction leaves.
// With --names, the names converted, as extract writes them; with
// exclusions, the members they match left out.
struct Table {
  Table(const qdv::NameCharset& charset, const std::vector<std::string>& excluded)
      : walk({}, nullptr, &charset) {
    walk.exclude_all(excluded, {});
  }
  ArchiveWalk walk;
  std::string header;
  qdv::NameIndex names;
  MemberFacts facts;
  bool left_out = false;

  bool read(const std::string& path) {
    if (!walk.open(path)) return false;
    header = header_uninterpreted(walk.reader().header());
    qdv::Entry entry;
    while (walk.next(entry)) {
      std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
      std::uint32_t replaced = names.find(name);
      if (names.add(name) == qdv::NameIndex::none || !facts.add(entry, replaced))
        return out_of_memory();
    }
    // A name left out (--names) was said, and leaves the run incomplete.
    int status = walk.finish(status_done);
    left_out = status == status_incomplete;
    return status != status_trouble;
  }
  bool out_of_memory() const {
    complain(walk.archive().path, "not enough memory for the names of its members");
    return false;
  }
  // The facts of the member `name` means, or nullptr.
  const Facts* find(std::string_view name) const {
    std::uint32_t member = names.find(name);
    return member == qdv::NameIndex::none ? nullptr : &facts[member];
  }
};

class Report {
public:
  explicit Report(const CommandOptions& options)
      : options_(options), out_(qdv::OutputBuffer::for_standard_output()) {}

  // One difference: "- NAME", "+ NAME", "M NAME", "U NAME" for a record's
  // uninterpreted bytes, "H" for the header's.
  void line(char change, std::string_view name = {}) {
    differs_ = true;
    if (options_.quiet) return;
    std::string text;
    if (options_.json) {
      text = std::string("{\"change\":\"") + change + "\"";
      if (change != 'H') {
        text += ",";
        append_json_name(text, reinterpret_cast<const unsigned char*>(name.data()), name.size());
      }
      text += "}\n";
      out_.write(text.data(), text.size());
      return;
    }
    text = change;
    if (change != 'H') text += ' ';
    out_.write(text.data(), text.size());
    out_.name_line(name.data(), name.size());
  }
  // Under -q the first difference says all.
  bool done() const { return options_.quiet && differs_; }
  // With `incomplete`, a member was left out of the comparison.
  int finish(bool incomplete) {
    if (!flush_or_complain(out_)) return status_trouble;
    return differs_ || incomplete ? status_incomplete : status_done;
  }
  qdv::OutputBuffer& out() { return out_; }

private:
  const CommandOptions& options_;
  qdv::OutputBuffer out_;
  bool differs_ = false;
};

// Whether the bytes of `a` and `b`, of one length, are the same; false in
// `ok` when either could not be read whole.
bool same_bytes(qdv::MemberReader a, qdv::MemberReader b, char* a_buffer, char* b_buffer,
                bool& ok) {
  while (true) {
    std::size_t got = a.read(a_buffer, piece);
    if (b.read(b_buffer, piece) != got || a.failed() || b.failed()) {
      ok = false;
      return false;
    }
    if (got == 0) return true;
    if (std::memcmp(a_buffer, b_buffer, got) != 0) return false;
  }
}

struct Buffers {
  std::unique_ptr<char[]> a{new char[piece]};
  std::unique_ptr<char[]> b{new char[piece]};
  // Each archive's members come in table order, small ones end to end.
  qdv::ReadAhead a_ahead;
  qdv::ReadAhead b_ahead;
};

int diff_archives(const CommandOptions& options, const qdv::NameCharset& charset,
                  const std::vector<std::string>& excluded) {
  Table mine(charset, excluded);
  Table theirs(charset, excluded);
  if (!mine.read(options.archive) || !theirs.read(options.patterns[0])) return status_trouble;
  const qdv::ArchiveFile& a = mine.walk.archive();
  const qdv::ArchiveFile& b = theirs.walk.archive();
  bool one_file = a.identity == b.identity;
  Report report(options);
  Buffers buffers;
  if (mine.header != theirs.header) report.line('H');
  for (std::uint32_t i = 0; i < mine.names.count() && !report.done(); ++i) {
    mine.walk.stop_if_interrupted();
    if (!mine.facts.stands(i)) continue; // a later member stands in its place
    std::string_view name = mine.names.name(i);
    const Facts& member = mine.facts[i];
    const Facts* other = theirs.find(name);
    if (other == nullptr) {
      report.line('-', name);
      continue;
    }
    bool same = member.available == other->available;
    if (same && !(one_file && member.offset == other->offset)) {
      bool ok = true;
      same = same_bytes({a.file, member.offset, member.available, &buffers.a_ahead},
                        {b.file, other->offset, other->available, &buffers.b_ahead},
                        buffers.a.get(), buffers.b.get(), ok);
      if (!ok) {
        complain(options.archive.c_str(), reinterpret_cast<const unsigned char*>(name.data()),
                 name.size(), "cannot be read to compare");
        return status_trouble;
      }
    }
    if (!same) report.line('M', name);
    if (member.uninterpreted_bytes() != other->uninterpreted_bytes()) report.line('U', name);
  }
  for (std::uint32_t i = 0; i < theirs.names.count() && !report.done(); ++i) {
    theirs.walk.stop_if_interrupted();
    if (!theirs.facts.stands(i)) continue;
    std::string_view name = theirs.names.name(i);
    if (mine.find(name) == nullptr) report.line('+', name);
  }
  return report.finish(mine.left_out || theirs.left_out);
}

// Where a stored name's file lies beneath the tree; empty for a name no
// extraction writes.
std::string path_in_tree(const std::string& directory, std::string_view name) {
  std::size_t bad_level = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  if (qdv::tree_name_verdict(bytes, name.size(), &bad_level) != qdv::TreeVerdict::Safe) return {};
  return directory + "/" + qdv::tree_path(name);
}

int diff_tree(const CommandOptions& options, const qdv::NameCharset& charset,
              const std::vector<std::string>& excluded) {
  Table mine(charset, excluded);
  if (!mine.read(options.archive)) return status_trouble;
  const qdv::ArchiveFile& a = mine.walk.archive();
  Report report(options);
  Buffers buffers;
  for (std::uint32_t i = 0; i < mine.names.count() && !report.done(); ++i) {
    mine.walk.stop_if_interrupted();
    if (!mine.facts.stands(i)) continue;
    std::string_view name = mine.names.name(i);
    const Facts& member = mine.facts[i];
    std::string path = path_in_tree(options.directory, name);
    platform::OpenedFile in;
    if (!path.empty()) in = platform::open_for_reading(path.c_str());
    if (path.empty() || in.facts.error != 0 || in.facts.kind != platform::FileKind::Plain) {
      if (!path.empty() && in.facts.error == 0) platform::close_file(in.file);
      report.line('-', name);
      continue;
    }
    bool ok = true;
    bool same = in.facts.length == member.available &&
                same_bytes({a.file, member.offset, member.available, &buffers.a_ahead},
                           {in.file, 0, member.available}, buffers.a.get(), buffers.b.get(), ok);
    platform::close_file(in.file);
    if (!ok) {
      complain(path.c_str(), "cannot be read to compare");
      return status_trouble;
    }
    if (!same) report.line('M', name);
  }
  // Then the tree's files that no member stands for, whatever they are:
  // only their names count.
  qdv::DiskRules everything;
  everything.examine = false;
  everything.excluded = excluded;
  qdv::DiskTree tree(everything);
  tree.walk(options.directory, "");
  qdv::DiskFile file;
  while (!report.done() && tree.next(file)) {
    if (file.verdict == qdv::DiskVerdict::CannotList) {
      complain(file.path.c_str(), disk_file_words(file));
      return status_trouble;
    }
    if (file.verdict == qdv::DiskVerdict::Excluded) continue;
    if (mine.find(file.name) == nullptr) report.line('+', file.name);
  }
  return report.finish(mine.left_out);
}

} // namespace

int run_diff(const CommandOptions& options) {
  if (!options.directory_given && options.patterns.empty()) {
    complain("diff: missing OTHER: name another archive, or give -C DIR to compare with a tree");
    std::fputs("Try 'qdv diff --help' for more information.\n", stderr);
    return status_trouble;
  }
  if (options.directory_given && !options.patterns.empty()) {
    complain("diff: name OTHER, an archive, or give -C DIR for a tree, not both");
    return status_trouble;
  }
  qdv::NameCharset charset;
  if (!open_names_or_complain(options.name_charset, charset)) return status_trouble;
  std::vector<std::string> excluded;
  if (!read_exclusions(options.exclude, options.exclude_from, excluded)) return status_trouble;
  return options.directory_given ? diff_tree(options, charset, excluded)
                                 : diff_archives(options, charset, excluded);
}
