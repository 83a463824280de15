// qdv diff: which members differ between two archives, or between an
// archive and the tree extraction writes, in table order of the first and
// then of the other. Names compare as every lookup does; bytes by length
// first, then by content, unread where both are the same bytes of one file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "json_name.h"
#include "last_members.h"
#include "platform/host.h"
#include "qdv/name_pattern.h"
#include "qdv/output_name.h"
#include "uninterpreted.h"

namespace {

namespace platform = qdv::platform;

constexpr std::size_t piece = 1 << 20;

using Member = LastMembers::Member;

// An archive's members, the last of each name, which extraction leaves.
struct Table {
  ArchiveWalk walk;
  std::string header;
  LastMembers members;

  bool read(const std::string& path) {
    if (!walk.open(path)) return false;
    header = header_uninterpreted(walk.reader().header());
    qdv::Entry entry;
    while (walk.next(entry)) {
      if (!members.add(entry)) return out_of_memory();
    }
    if (walk.finish(status_done) != status_done) return false;
    return members.finish() || out_of_memory();
  }
  bool out_of_memory() const {
    complain(walk.archive().path, "not enough memory for the names of its members");
    return false;
  }
  bool find(std::string_view name, Member& member) const { return members.find(name, member); }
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
  int finish() {
    if (!flush_or_complain(out_)) return status_trouble;
    return differs_ ? status_incomplete : status_done;
  }
  qdv::OutputBuffer& out() { return out_; }

private:
  const CommandOptions& options_;
  qdv::OutputBuffer out_;
  bool differs_ = false;
};

// Whether `length` bytes at `a_at` in `a` and `b_at` in `b` are the same;
// false in `ok` when either could not be read whole.
bool same_bytes(qdv::File a, std::uint64_t a_at, qdv::File b, std::uint64_t b_at,
                std::uint64_t length, char* a_buffer, char* b_buffer, bool& ok) {
  for (std::uint64_t done = 0; done < length;) {
    auto size = static_cast<std::size_t>(std::min<std::uint64_t>(piece, length - done));
    std::int64_t got_a = platform::read_at(a, a_at + done, a_buffer, size);
    std::int64_t got_b = platform::read_at(b, b_at + done, b_buffer, size);
    if (got_a != static_cast<std::int64_t>(size) || got_b != static_cast<std::int64_t>(size)) {
      ok = false;
      return false;
    }
    if (std::memcmp(a_buffer, b_buffer, size) != 0) return false;
    done += size;
  }
  return true;
}

struct Buffers {
  std::unique_ptr<char[]> a{new char[piece]};
  std::unique_ptr<char[]> b{new char[piece]};
};

int diff_archives(const CommandOptions& options) {
  Table mine;
  Table theirs;
  if (!mine.read(options.archive) || !theirs.read(options.patterns[0])) return status_trouble;
  const qdv::ArchiveFile& a = mine.walk.archive();
  const qdv::ArchiveFile& b = theirs.walk.archive();
  bool one_file = a.identity == b.identity;
  Report report(options);
  Buffers buffers;
  if (mine.header != theirs.header) report.line('H');
  Member other;
  for (std::size_t i = 0; i < mine.members.size() && !report.done(); ++i) {
    Member member = mine.members.at(i);
    mine.walk.stop_if_interrupted();
    if (!theirs.find(member.name, other)) {
      report.line('-', member.name);
      continue;
    }
    bool same = member.available == other.available;
    if (same && !(one_file && member.offset == other.offset)) {
      bool ok = true;
      same = same_bytes(a.file, member.offset, b.file, other.offset, member.available,
                        buffers.a.get(), buffers.b.get(), ok);
      if (!ok) {
        complain(options.archive.c_str(),
                 reinterpret_cast<const unsigned char*>(member.name.data()), member.name.size(),
                 "cannot be read to compare");
        return status_trouble;
      }
    }
    if (!same) report.line('M', member.name);
    if (member.uninterpreted != other.uninterpreted) report.line('U', member.name);
  }
  for (std::size_t i = 0; i < theirs.members.size() && !report.done(); ++i) {
    Member member = theirs.members.at(i);
    theirs.walk.stop_if_interrupted();
    if (!mine.find(member.name, other)) report.line('+', member.name);
  }
  return report.finish();
}

// Where a stored name's file lies beneath the tree; empty for a name no
// extraction writes.
std::string tree_path(const std::string& directory, std::string_view name) {
  qdv::TreePath tree =
      qdv::split_tree_name(reinterpret_cast<const unsigned char*>(name.data()), name.size());
  if (tree.verdict != qdv::TreeVerdict::Safe) return {};
  std::string path = directory;
  for (const std::string& level : tree.levels)
    path += "/" + level;
  return path + "/" + tree.file;
}

// The tree's files in byte order of each directory's names, as stored
// names, each given to `found`.
bool walk_tree(const std::string& path, const std::string& stored_prefix, Report& report,
               const Table& mine) {
  std::vector<platform::DirectoryEntry> entries;
  if (int error = platform::list_directory(path.c_str(), &entries)) {
    complain(path.c_str(), qdv::describe_host_error(error));
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return x.name < y.name; });
  for (const platform::DirectoryEntry& entry : entries) {
    if (report.done()) return true;
    std::string stored = stored_prefix.empty() ? entry.name : stored_prefix + "\\" + entry.name;
    if (entry.is_directory) {
      if (!walk_tree(path + "/" + entry.name, stored, report, mine)) return false;
    } else if (Member member; !mine.find(stored, member)) {
      report.line('+', stored);
    }
  }
  return true;
}

int diff_tree(const CommandOptions& options) {
  Table mine;
  if (!mine.read(options.archive)) return status_trouble;
  const qdv::ArchiveFile& a = mine.walk.archive();
  Report report(options);
  Buffers buffers;
  for (std::size_t i = 0; i < mine.members.size() && !report.done(); ++i) {
    Member member = mine.members.at(i);
    mine.walk.stop_if_interrupted();
    std::string path = tree_path(options.directory, member.name);
    platform::OpenedFile in;
    if (!path.empty()) in = platform::open_for_reading(path.c_str());
    if (path.empty() || in.facts.error != 0 || in.facts.kind != platform::FileKind::Plain) {
      if (!path.empty() && in.facts.error == 0) platform::close_file(in.file);
      report.line('-', member.name);
      continue;
    }
    bool ok = true;
    bool same = in.facts.length == member.available &&
                same_bytes(a.file, member.offset, in.file, 0, member.available, buffers.a.get(),
                           buffers.b.get(), ok);
    platform::close_file(in.file);
    if (!ok) {
      complain(path.c_str(), "cannot be read to compare");
      return status_trouble;
    }
    if (!same) report.line('M', member.name);
  }
  if (!walk_tree(options.directory, "", report, mine)) return status_trouble;
  return report.finish();
}

} // namespace

int run_diff(const CommandOptions& options) {
  if (options.directory_given == !options.patterns.empty()) {
    complain("diff: name OTHER, an archive, or give -C DIR for a tree, not both");
    return status_trouble;
  }
  return options.directory_given ? diff_tree(options) : diff_archives(options);
}
