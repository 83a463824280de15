// qdv list: the stored names, with -l their lengths and offsets, with --json
// one object per member; sorted with --sort, as levels with --tree.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/human_size.h"
#include "frontend/status.h"
#include "json_name.h"
#include "layered_tree.h"
#include "name_option.h"
#include "read/name_tree.h"
#include "read/sorted_members.h"
#include "uninterpreted.h"

namespace {

constexpr std::size_t column = 10; // wide enough for any 32-bit value

std::string number(std::uint64_t value, std::size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%*" PRIu64, static_cast<int>(width), value);
  return text;
}

// A size in the column, in bytes or as -h shows it.
std::string size_column(std::uint64_t value, bool human) {
  if (!human) return number(value, column);
  std::string text = human_size(value);
  return std::string(column - text.size(), ' ') + text;
}

// "00" to "99", so that a number's digits come two at a time.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// Writes `value` right-aligned in `column` characters ending at `end`.
void right_aligned(char* end, std::uint32_t value) {
  char* at = end;
  while (value >= 10) {
    at -= 2;
    std::memcpy(at, digit_pairs + std::size_t{2} * (value % 100), 2);
    value /= 100;
  }
  if (value != 0 || at == end) *--at = static_cast<char>('0' + value);
  while (at > end - column)
    *--at = ' ';
}

// A million members go through here: no allocation, no formatted printing.
void long_line(qdv::OutputBuffer& out, const qdv::Entry& entry, bool human = false) {
  char columns[2 * column + 4];
  if (human) {
    std::string size = size_column(entry.length, true);
    std::memcpy(columns, size.data(), column);
  } else {
    right_aligned(columns + column, entry.length);
  }
  columns[column] = ' ';
  columns[column + 1] = ' ';
  right_aligned(columns + 2 * column + 2, entry.offset);
  columns[2 * column + 2] = ' ';
  columns[2 * column + 3] = ' ';
  out.write(columns, sizeof columns);
  out.name(entry.name, entry.name_length);
  if (entry.available < entry.length) {
    std::string note = "  [" + std::to_string(entry.available) + " bytes in the file]";
    out.write(note.data(), note.size());
  }
  out.write("\n", 1);
}

void json_line(qdv::OutputBuffer& out, const qdv::Entry& entry) {
  std::string line = "{";
  append_json_name(line, entry.name, entry.name_length);
  line +=
      ",\"offset\":" + std::to_string(entry.offset) + ",\"length\":" + std::to_string(entry.length);
  if (entry.available < entry.length) line += ",\"available\":" + std::to_string(entry.available);
  if (std::string_view extra = record_uninterpreted(*entry.record); !all_zero(extra)) {
    line += ",\"extra_hex\":\"" + as_hex(extra) + "\"";
  }
  line += "}\n";
  out.write(line.data(), line.size());
}

// The plain listing of every member: names only, taken as they lie in the
// reader's block.
void list_every_name(ArchiveWalk& walk, qdv::OutputBuffer& out) {
  qdv::RecordRun run;
  while (!out.failed() && walk.reader().next_run(run)) {
    for (std::size_t i = 0; i < run.count; ++i) {
      out.name_line(qdv::entry_name(run.records[i]), qdv::entry_name_length(run.records[i]));
    }
    walk.stop_if_interrupted();
  }
}

// The long listing of every member, from the records as they lie in the
// reader's block: no pattern to match and no name to convert, so no step of
// the walk's is needed for each.
void list_every_member_long(ArchiveWalk& walk, qdv::OutputBuffer& out, std::uint64_t& total,
                            std::uint64_t& listed) {
  qdv::RecordRun run;
  const std::uint64_t file_length = walk.archive().length;
  while (!out.failed() && walk.reader().next_run(run)) {
    for (std::size_t i = 0; i < run.count; ++i) {
      qdv::Entry entry = qdv::describe_entry(
          run.records[i], run.first_index + static_cast<std::uint32_t>(i), file_length);
      total += entry.length;
      long_line(out, entry);
    }
    listed += run.count;
    walk.stop_if_interrupted();
  }
}

// A name that may hold any byte but zero, ended by a zero byte: a list
// that no newline, carriage return or trailing space in a name can break.
void null_terminated(qdv::OutputBuffer& out, const qdv::Entry& entry) {
  out.name(entry.name, entry.name_length);
  out.write("", 1);
}

// One line a member, as the options ask.
void member_line(qdv::OutputBuffer& out, const CommandOptions& options, const qdv::Entry& entry) {
  if (options.null_separated) {
    null_terminated(out, entry);
  } else if (options.json) {
    json_line(out, entry);
  } else if (options.long_format) {
    long_line(out, entry, options.human);
  } else {
    out.name_line(entry.name, entry.name_length);
  }
}

void footer(qdv::OutputBuffer& out, std::uint64_t total, std::uint64_t listed, bool human) {
  std::string text = "----------              ----\n" + size_column(total, human) +
                     "              " + std::to_string(listed) +
                     (listed == 1 ? " member\n" : " members\n");
  out.write(text.data(), text.size());
}

// The members in the order --sort asks: held, sorted, then listed.
void list_sorted(ArchiveWalk& walk, qdv::OutputBuffer& out, const CommandOptions& options,
                 std::uint64_t& total, std::uint64_t& listed) {
  SortedMembers members(options.json);
  qdv::Entry entry;
  while (walk.next(entry)) {
    members.add(entry);
    total += entry.length;
  }
  walk.stop_if_interrupted();
  members.sort(options.sort == "name"   ? SortedMembers::Key::Name
               : options.sort == "size" ? SortedMembers::Key::Size
                                        : SortedMembers::Key::Offset);
  qdv::EntryRecord record;
  for (std::size_t i = 0; i < members.count() && !out.failed(); ++i) {
    member_line(out, options, members.at(i, walk.archive().length, record));
    ++listed;
  }
}

// A directory or member of the tree, two columns further in a level.
void tree_line(qdv::OutputBuffer& out, const NameTree::Shown& shown, bool human) {
  std::string columns = size_column(shown.bytes, human) + "  ";
  columns.append(2 * std::size_t{shown.depth - 1}, ' ');
  out.write(columns.data(), columns.size());
  out.name(shown.name.data(), shown.name.size());
  out.line(shown.directory ? "/" : "", shown.directory ? 1 : 0);
}

// Every directory and member beneath the root, each before what lies
// beneath it; by hand, not by recursion: a tree of hostile names may be 128
// levels deep.
void tree_lines(qdv::OutputBuffer& out, const NameTree& tree, bool human) {
  std::vector<std::pair<std::uint32_t, std::size_t>> stack = {{NameTree::root, 0}};
  while (!stack.empty() && !out.failed()) {
    auto& [at, next] = stack.back();
    const std::vector<std::uint32_t>& children = tree.directory(at).children;
    if (next == children.size()) {
      stack.pop_back();
      continue;
    }
    std::uint32_t child = children[next++];
    NameTree::Shown shown = tree.shown(child);
    tree_line(out, shown, human);
    if (shown.directory) stack.emplace_back(child, 0);
  }
}

// The tree of what the patterns select, each level in the order --sort
// asks, then the total.
void list_tree(ArchiveWalk& walk, qdv::OutputBuffer& out, const CommandOptions& options) {
  NameTree tree(true);
  qdv::Entry entry;
  while (walk.next(entry)) {
    tree.add({reinterpret_cast<const char*>(entry.name), entry.name_length}, entry.length,
             entry.offset);
  }
  walk.stop_if_interrupted();
  tree.sort_children(options.sort == "name"     ? NameTree::Order::Name
                     : options.sort == "size"   ? NameTree::Order::Size
                     : options.sort == "offset" ? NameTree::Order::Offset
                                                : NameTree::Order::FirstMet);
  tree_lines(out, tree, options.human);
  const NameTree::Directory& all = tree.directory(NameTree::root);
  std::string text = "----------  ----\n" + size_column(all.bytes, options.human) + "  " +
                     std::to_string(all.members) + (all.members == 1 ? " member\n" : " members\n");
  out.write(text.data(), text.size());
}

// list --layered: the path of each file the layered tree shows, in load
// order and table order.
int list_layered(const CommandOptions& options) {
  std::vector<std::string> archives = {options.archive};
  archives.insert(archives.end(), options.patterns.begin(), options.patterns.end());
  LayeredTree layered;
  if (!layered.open(archives) || !layered.build()) return status_trouble;
  int status = layered.incomplete() ? status_incomplete : status_done;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  for (std::size_t layer = 0; layer < layered.layers(); ++layer) {
    ArchiveWalk& walk = layered.walk(layer);
    if (!walk.rewind()) return status_trouble;
    qdv::Entry entry;
    while (!out.failed() && walk.next(entry)) {
      std::string path = layered.shown_path(layer, entry);
      if (path.empty()) continue;
      if (options.null_separated) {
        out.name(path.data(), path.size());
        out.write("", 1);
      } else {
        out.name_line(path.data(), path.size());
      }
    }
    walk.stop_if_interrupted();
    status = walk.finish(status);
  }
  return flush_or_complain(out) ? status : status_incomplete;
}

} // namespace

int run_list(const CommandOptions& options) {
  if (options.layered) return list_layered(options);
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  if (options.header && !options.json) {
    complain("list: --header goes with --json");
    return status_trouble;
  }
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  ArchiveWalk walk(options.patterns, &out, &names);
  if (!walk.exclude_all(options.exclude, options.exclude_from)) return status_trouble;
  if (!walk.open(options.archive)) return status_trouble;

  if (options.long_format && !options.tree) {
    out.write("    Length      Offset  Name\n----------  ----------  ----\n");
  }
  if (options.header) {
    std::string header = header_uninterpreted(walk.reader().header());
    std::string line = "{\"header_hex\":\"" + as_hex(header) + "\"}\n";
    out.write(line.data(), line.size());
  }
  std::uint64_t total = 0;
  std::uint64_t listed = 0;
  qdv::Entry entry;
  if (options.tree) {
    list_tree(walk, out, options);
  } else if (!options.sort.empty()) {
    list_sorted(walk, out, options, total, listed);
  } else {
    if (!options.long_format && !options.json && !options.null_separated && walk.hands_out_all()) {
      list_every_name(walk, out);
    }
    if (options.long_format && !options.json && !options.human && walk.hands_out_all()) {
      list_every_member_long(walk, out, total, listed);
    }
    while (!out.failed() && walk.next(entry)) {
      ++listed;
      total += entry.length;
      member_line(out, options, entry);
    }
  }
  if (options.long_format && !options.json && !options.tree) {
    footer(out, total, listed, options.human);
  }
  bool delivered = flush_or_complain(out);
  walk.stop_if_interrupted();
  return walk.finish(delivered ? status_done : status_incomplete);
}
