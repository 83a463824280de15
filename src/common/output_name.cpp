/*
 * Turns stored names into names for this host, in two ways: flattened into a single file name, or
 * kept as a path of levels. Both ways rest on the same host check, and both `\` and `/` separate
 * levels whatever the host. For a tree, the whole name is judged first and split only when every
 * level passes. The last two functions cut or rewrite names by counting separators and judge
 * nothing themselves.
 */
#include "qdv/output_name.h"

#include "qdv/host_types.h"

namespace qdv {

bool host_refuses_file_name(std::string_view name) {
  if (host_is_windows) return windows_refuses_file_name(std::string(name));
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos;
}

void flat_name(const unsigned char* stored_name, std::size_t length, std::string& output_name) {
  // A plain loop over the bytes, which the compiler can widen; the string's
  // memory is reused from name to name.
  output_name.resize(length);
  char* out = output_name.data();
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = stored_name[i];
    out[i] = byte == '\\' || byte == '/' ? '_' : static_cast<char>(byte);
  }
}

// `output_name` is filled even when the result is false: `..` stays `..` and is refused, while
// `a\b` becomes `a_b`.
bool flatten_entry_name(const unsigned char* stored_name, std::size_t length,
                        std::string& output_name) {
  flat_name(stored_name, length, output_name);
  return !host_refuses_file_name(output_name);
}

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

} // namespace

TreeVerdict tree_level_verdict(std::string_view level) {
  if (level.empty() || level == "." || level == "..") return TreeVerdict::BadLevel;
  return host_refuses_file_name(level) ? TreeVerdict::RefusedByHost : TreeVerdict::Safe;
}

// `*bad_level` counts from 0 and is written only when a level fails: `a\..\b` gives BadLevel with
// 1.
TreeVerdict tree_name_verdict(const unsigned char* stored_name, std::size_t length,
                              std::size_t* bad_level) {
  std::string_view name(reinterpret_cast<const char*>(stored_name), length);
  if (name.empty()) return TreeVerdict::Empty;
  if (is_separator(name[0])) return TreeVerdict::LeadingSeparator;
  bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (name.size() >= 2 && letter && name[1] == ':') return TreeVerdict::Drive;
  std::size_t level = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end]))
      ++end;
    TreeVerdict verdict = tree_level_verdict(name.substr(start, end - start));
    if (verdict != TreeVerdict::Safe) {
      *bad_level = level;
      return verdict;
    }
    // A trailing separator does not end the loop here: `a\` goes round once more and fails on an
    // empty level 1.
    if (end == name.size()) return TreeVerdict::Safe;
    start = end + 1;
    ++level;
  }
}

TreePath split_tree_name(const unsigned char* stored_name, std::size_t length) {
  TreePath path;
  path.verdict = tree_name_verdict(stored_name, length, &path.bad_level);
  if (path.verdict != TreeVerdict::Safe) return path;
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(stored_name[i]);
    if (is_separator(c)) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  path.file = parts.back();
  parts.pop_back();
  path.levels = std::move(parts);
  return path;
}

// Counts separators, so an empty level counts too. For `a\b\c`, 2 levels give 4, the offset of
// `c`; 3 give the full length, with nothing left.
std::size_t stripped_levels_length(const unsigned char* stored_name, std::size_t length,
                                   unsigned levels) {
  std::size_t at = 0;
  for (unsigned level = 0; level < levels; ++level) {
    while (at < length && !is_separator(static_cast<char>(stored_name[at])))
      ++at;
    if (at == length) return length;
    ++at; // the separator
  }
  return at;
}

// Cuts before separator number `levels`: `a\b\c` with 2 gives `a/b`. With 0 the cut still falls at
// the first separator, as with 1.
std::string tree_path(std::string_view stored_name, std::size_t levels) {
  std::string path(stored_name);
  std::size_t separators = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!is_separator(path[i])) continue;
    if (++separators >= levels) {
      path.resize(i);
      break;
    }
    path[i] = '/';
  }
  return path;
}

} // namespace qdv
