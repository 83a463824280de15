#pragma once

// Reading a Windows command line as a POSIX shell would hand it over: split
// into words by the C runtime's rules, then each unquoted word with a `*`
// or `?` replaced by the names it matches, as cmd.exe never does.

#include <string>
#include <string_view>
#include <vector>

namespace qdv::platform {

struct CommandWord {
  std::wstring text;
  bool quoted = false; // some of it was inside quotes: never a pattern
};

// The words of `line`, the program's own name first. The C runtime's rules
// but one: a run of backslashes before a quote that ends a quoted word
// (`-C "src\"`, as cmd.exe's completion writes a folder) keeps its last
// backslash and ends the word, where the runtime would take the quote as
// part of the word and run on into the words after it. No file name holds
// a quote, so no path is lost.
std::vector<CommandWord> split_command_line(std::wstring_view line);

// Whether `name` matches `pattern`: `*` any run of characters, `?` any one,
// the letters A to Z in either case as the file system takes them.
bool wildcard_matches(std::wstring_view pattern, std::wstring_view name);

// Whether the word is a pattern to expand: unquoted, with `*` or `?` in its
// last part only (a folder's part cannot be listed level by level here).
bool is_pattern(const CommandWord& word);

} // namespace qdv::platform
