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
#include "qdv/name_pattern.h"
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
    if (!index_table(walk, names, [&](const qdv::Entry& entry, std::uint32_t replaced) {
          return facts.add(entry, replaced);
        }))
      return out_of_memory();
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
  // As find(), looking first at member `place`: two versions of one
  // archive mostly hold their names in the same places, and a name
  // compared there costs no lookup.
  const Facts* find(std::string_view name, std::uint32_t place) const {
    if (place < names.count() && facts.stands(place) && same_name(names.name(place), name))
      return &facts[place];
    return find(name);
  }
  // Whether any member has `name`, looking first at member `place`.
  bool has(std::string_view name, std::uint32_t place) const {
    if (place < names.count() && same_name(names.name(place), name)) return true;
    return names.find(name) != qdv::NameIndex::none;
  }
  static bool same_name(std::string_view a, std::string_view b) {
    return qdv::name_equals(a, reinterpret_cast<const unsigned char*>(b.data()), b.size());
  }
};

class Report {
public:
  explicit Report(const CommandOptions& options)
      : options_(options), out_(qdv::OutputBuffer::for_standard_output()) {}

  // One difference: "- NAME", "+ NAME", "M NAME", "U NAME" for a record's
  // uninterpreted bytes, "H" for the header's; with --stat, the member's
  // sizes in the first and in the other, held for the table at the end.
  void line(char change, std::string_view name = {}, std::uint64_t old_size = 0,
            std::uint64_t new_size = 0) {
    differs_ = true;
    if (options_.quiet) return;
    if (options_.stat) {
      hold(change, name, old_size, new_size);
      return;
    }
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
    if (options_.stat) print_stat();
    if (!flush_or_complain(out_)) return status_trouble;
    return differs_ || incomplete ? status_incomplete : status_done;
  }
  qdv::OutputBuffer& out() { return out_; }

private:
  struct Changed {
    std::string name;
    std::uint64_t old_size;
    std::uint64_t new_size;
  };

  void hold(char change, std::string_view name, std::uint64_t old_size, std::uint64_t new_size) {
    if (change == 'H') {
      header_differs_ = true;
      return;
    }
    // A member whose bytes and record both differ is one change.
    if (change == 'U' && !changed_.empty() && changed_.back().name == name) return;
    changed_.push_back({std::string(name), old_size, new_size});
    added_ += change == '+' ? 1 : 0;
    deleted_ += change == '-' ? 1 : 0;
  }

  // As git diff --stat shows binary files: " NAME | Bin OLD -> NEW bytes",
  // the names padded to one width, then the counts.
  void print_stat() {
    std::size_t width = 0;
    for (const Changed& member : changed_)
      width = std::max(width, member.name.size());
    for (const Changed& member : changed_) {
      out_.write(" ", 1);
      out_.name(member.name.data(), member.name.size());
      std::string text = std::string(width - member.name.size(), ' ') + " | Bin " +
                         std::to_string(member.old_size) + " -> " +
                         std::to_string(member.new_size) + " bytes\n";
      out_.write(text.data(), text.size());
    }
    std::size_t count = changed_.size();
    std::string summary(" ");
    summary += std::to_string(count) + (count == 1 ? " member" : " members") + " changed, " +
               std::to_string(added_) + " added, " + std::to_string(deleted_) + " deleted";
    if (header_differs_) summary += "; the header's uninterpreted bytes differ";
    summary += "\n";
    if (differs_) out_.write(summary.data(), summary.size());
  }

  const CommandOptions& options_;
  qdv::OutputBuffer out_;
  bool differs_ = false;
  std::vector<Changed> changed_;
  std::uint64_t added_ = 0;
  std::uint64_t deleted_ = 0;
  bool header_differs_ = false;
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
    const Facts* other = theirs.find(name, i);
    if (other == nullptr) {
      report.line('-', name, member.available, 0);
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
    if (!same) report.line('M', name, member.available, other->available);
    if (member.uninterpreted_bytes() != other->uninterpreted_bytes())
      report.line('U', name, member.available, other->available);
  }
  for (std::uint32_t i = 0; i < theirs.names.count() && !report.done(); ++i) {
    theirs.walk.stop_if_interrupted();
    if (!theirs.facts.stands(i)) continue;
    std::string_view name = theirs.names.name(i);
    if (!mine.has(name, i)) report.line('+', name, 0, theirs.facts[i].available);
  }
  return report.finish(mine.left_out || theirs.left_out);
}

// Where a stored name's file lies beneath the tree; empty for a name no
// extraction writes.
std::string path_in_tree(const std::string& directory, std::string_view name) {
  std::size_t bad_level = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  if (qdv::tree_name_verdict(bytes, name.size(), &bad_level) != qdv::TreeVerdict::Safe) return {};
  return qdv::joined_path(directory, qdv::tree_path(name));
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
      report.line('-', name, member.available, 0);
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
    if (!same) report.line('M', name, member.available, in.facts.length);
  }
  // Then the tree's files that no member stands for, whatever they are:
  // only their names count.
  qdv::DiskRules everything;
  everything.examine = options.stat; // a file's size only for --stat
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
    if (mine.find(file.name) == nullptr) report.line('+', file.name, 0, file.length);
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
