#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qdv {

// Whether the host would refuse `name` as a file in a directory or give it a
// meaning other than that file.
bool host_refuses_file_name(std::string_view name);

// The rule of Windows hosts, kept apart so that it is tested on every host:
// drive prefixes and streams, device names, trailing dots and spaces,
// wildcard and control characters.
bool windows_refuses_file_name(const std::string& name);

// Makes the output name of a stored name: every backslash and slash becomes an
// underscore, so directory levels become part of the file name and the file
// lands in the current directory. Returns false when the host would refuse the
// result or give it another meaning ("", ".", ".."); `output_name` is filled
// either way, for the message.
bool flatten_entry_name(const unsigned char* stored_name, std::size_t length,
                        std::string& output_name);

// The output name flatten_entry_name() makes, without asking the host
// whether it takes it.
void flat_name(const unsigned char* stored_name, std::size_t length, std::string& output_name);

enum class TreeVerdict {
  Safe,
  Empty,            // no name at all
  LeadingSeparator, // `\x`: would start at the root of something
  Drive,            // `C:x`: would start on a drive
  BadLevel,         // an empty, `.` or `..` level (`A\\B`, `A\.\B`, `..\x`)
  RefusedByHost,    // a level the host would not take as a file name
};

// A stored name as a path of directory levels and a file name beneath a
// target directory: each backslash or slash a level, letter case kept.
struct TreePath {
  TreeVerdict verdict = TreeVerdict::Empty;
  std::vector<std::string> levels; // the directories, outermost first
  std::string file;
  std::size_t bad_level = 0; // which part (levels, then the file) is at fault
};

TreePath split_tree_name(const unsigned char* stored_name, std::size_t length);

inline constexpr std::size_t all_levels = static_cast<std::size_t>(-1);

// The path of a stored name's file in the tree, as the user names it
// beneath the tree's directory: each backslash or slash a `/`. With
// `levels`, the path of that many of its directory levels alone (the one a
// refusal is about). Nothing is judged: an unsafe name gives its path too.
std::string tree_path(std::string_view stored_name, std::size_t levels = all_levels);

// How many bytes the first `levels` levels of a stored name take, each with
// the separator after it, as tar's --strip-components leaves them off; the
// whole `length` when the name has no more than `levels` levels, so that
// nothing is left of it. Nothing is judged.
std::size_t stripped_levels_length(const unsigned char* stored_name, std::size_t length,
                                   unsigned levels);

// The verdict of split_tree_name() alone, with no copy of the name: for a
// caller that walks the levels itself. `bad_level` is set as in TreePath.
TreeVerdict tree_name_verdict(const unsigned char* stored_name, std::size_t length,
                              std::size_t* bad_level);

// The verdict on one level of a stored name, between separators: Safe,
// BadLevel or RefusedByHost, as tree_name_verdict() judges each.
TreeVerdict tree_level_verdict(std::string_view level);

} // namespace qdv
