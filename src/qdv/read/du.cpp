// qdv du: the bytes and members beneath each directory of the stored tree,
// largest first, as du -s on each directory of the extracted tree sorted
// would show them; memory for each directory, none for each member.
#include <algorithm>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/human_size.h"
#include "frontend/status.h"
#include "name_option.h"
#include "read/name_tree.h"

int run_du(const CommandOptions& options) {
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  ArchiveWalk walk({}, &out, &names);
  if (!walk.open(options.archive)) return status_trouble;
  NameTree tree(false, options.depth);
  qdv::Entry entry;
  while (walk.next(entry)) {
    tree.add({reinterpret_cast<const char*>(entry.name), entry.name_length}, entry.length,
             entry.offset);
  }
  walk.stop_if_interrupted();

  struct Line {
    std::uint64_t bytes;
    std::uint64_t members;
    std::string path;
  };
  std::vector<Line> lines;
  lines.reserve(tree.directories());
  for (std::uint32_t id = 0; id < tree.directories(); ++id) {
    const NameTree::Directory& directory = tree.directory(id);
    lines.push_back({directory.bytes, directory.members, tree.path(id)});
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
  });
  for (const Line& line : lines) {
    std::string columns = (options.human ? human_size(line.bytes) : std::to_string(line.bytes)) +
                          "\t" + std::to_string(line.members) + "\t";
    out.write(columns.data(), columns.size());
    out.name_line(line.path.data(), line.path.size());
    if (out.failed()) break;
  }
  bool delivered = flush_or_complain(out);
  return walk.finish(delivered ? status_done : status_incomplete);
}
