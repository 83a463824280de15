// The command line on Windows, read again from its wide characters: the
// names' encoding (UTF-8 with --names) reaches every word, and patterns are
// expanded here, since cmd.exe leaves that to each program.
#include "platform/command_line_windows.h"

#include <windows.h>

#include <algorithm>

#include "platform/host.h"
#include "platform/wide_path_windows.h"

namespace qdv::platform {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

wchar_t folded(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// The program's name: up to the first blank outside quotes, backslashes
// plain, as the runtime reads it.
std::size_t read_program_name(std::wstring_view line, CommandWord* word) {
  std::size_t i = 0;
  bool quoted = false;
  for (; i < line.size() && (quoted || !is_blank(line[i])); ++i) {
    if (line[i] == L'"') {
      quoted = !quoted;
      word->quoted = true;
    } else {
      word->text += line[i];
    }
  }
  return i;
}

std::string narrowed(const std::wstring& word) { return narrow_name(word.c_str()); }

// The names in the folder of `pattern` that match its last part, in byte
// order, each spelt with the folder as the user wrote it; none when the
// folder cannot be listed. Names beginning with a dot only match a pattern
// that does, as in a POSIX shell.
std::vector<std::wstring> expansion_of(const std::wstring& pattern) {
  std::size_t cut = pattern.find_last_of(L"\\/:");
  std::wstring folder = cut == std::wstring::npos ? L"" : pattern.substr(0, cut + 1);
  std::wstring last = cut == std::wstring::npos ? pattern : pattern.substr(cut + 1);
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (name.front() == L'.' && last.front() != L'.') continue;
    if (wildcard_matches(last, name)) names.push_back(folder + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end(),
            [](const std::wstring& a, const std::wstring& b) { return narrowed(a) < narrowed(b); });
  return names;
}

} // namespace

std::vector<CommandWord> split_command_line(std::wstring_view line) {
  std::vector<CommandWord> words(1);
  std::size_t i = read_program_name(line, &words[0]);
  while (true) {
    while (i < line.size() && is_blank(line[i]))
      ++i;
    if (i == line.size()) break;
    CommandWord word;
    bool in_quotes = false;
    for (; i < line.size() && (in_quotes || !is_blank(line[i])); ++i) {
      wchar_t c = line[i];
      if (c == L'\\') {
        std::size_t run = 0;
        while (i + run < line.size() && line[i + run] == L'\\')
          ++run;
        std::size_t after = i + run;
        if (after == line.size() || line[after] != L'"') {
          word.text.append(run, L'\\');
          i = after - 1;
          continue;
        }
        bool ends_word = after + 1 == line.size() || is_blank(line[after + 1]);
        if (run % 2 == 1 && in_quotes && ends_word) {
          // `"src\"`: the folder's backslash, then the closing quote.
          word.text.append(run / 2 + 1, L'\\');
          in_quotes = false;
          i = after;
          continue;
        }
        word.text.append(run / 2, L'\\');
        if (run % 2 == 1) {
          word.text += L'"';
          i = after;
        } else {
          i = after - 1; // the quote is read next
        }
        continue;
      }
      if (c == L'"') {
        word.quoted = true;
        // `""` inside quotes is one quote, and the quotes go on.
        if (in_quotes && i + 1 < line.size() && line[i + 1] == L'"') {
          word.text += L'"';
          ++i;
          continue;
        }
        in_quotes = !in_quotes;
        continue;
      }
      word.text += c;
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool wildcard_matches(std::wstring_view pattern, std::wstring_view name) {
  // The last `*` met, and where in the name its run now ends: on a mismatch
  // the run takes one more character.
  std::size_t p = 0, n = 0;
  std::size_t star = std::wstring_view::npos, star_at = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      star_at = n;
    } else if (p < pattern.size() &&
               (pattern[p] == L'?' || folded(pattern[p]) == folded(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++star_at;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*')
    ++p;
  return p == pattern.size();
}

bool is_pattern(const CommandWord& word) {
  if (word.quoted) return false;
  std::size_t wild = word.text.find_first_of(L"*?");
  if (wild == std::wstring::npos) return false;
  std::size_t cut = word.text.find_last_of(L"\\/:");
  return cut == std::wstring::npos || cut < wild;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  std::vector<CommandWord> words = split_command_line(line);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::vector<std::wstring> names;
    if (i > 0 && is_pattern(words[i])) names = expansion_of(words[i].text);
    // A pattern that matches nothing is handed on as it is.
    if (names.empty()) names.push_back(words[i].text);
    for (const std::wstring& name : names)
      arguments.push_back(narrowed(name));
  }
  return arguments;
}

bool asks_for_help(std::string_view word) { return word == "/?" || word == "-?"; }

} // namespace qdv::platform
