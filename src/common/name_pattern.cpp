#include "qdv/name_pattern.h"

#include <algorithm>

#include "qdv/ascii_case.h"

namespace qdv {
namespace {

// The byte as names are compared: folded, and one separator for both.
unsigned char comparable(unsigned char byte) {
  return byte == '/' ? static_cast<unsigned char>('\\') : fold_ascii_case(byte);
}

// Matches `byte` against the set that starts at `pattern[at]` (just after the
// `[`). Sets `next` past the closing `]`; false in `complete` when there is
// none, and the `[` is then a plain byte.
bool in_set(std::string_view pattern, std::size_t at, unsigned char byte, std::size_t& next,
            bool& complete) {
  bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
  if (negated) ++at;
  bool found = false;
  std::size_t i = at;
  // A `]` right at the start is a member of the set, not its end.
  for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
    auto low = comparable(static_cast<unsigned char>(pattern[i]));
    auto high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = comparable(static_cast<unsigned char>(pattern[i + 2]));
      i += 3;
    } else {
      i += 1;
    }
    if (byte >= low && byte <= high) found = true;
  }
  complete = i < pattern.size();
  next = i + 1;
  return found != negated;
}

} // namespace

bool name_matches_pattern(std::string_view pattern, const unsigned char* name, std::size_t length) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Where to resume after the last `*`: the pattern just past it, and the
  // name byte it should swallow next.
  std::size_t star_p = std::string_view::npos;
  std::size_t star_n = 0;
  while (n < length) {
    if (p < pattern.size()) {
      char c = pattern[p];
      unsigned char byte = comparable(name[n]);
      if (c == '*') {
        star_p = ++p;
        star_n = n;
        continue;
      }
      if (c == '?') {
        ++p;
        ++n;
        continue;
      }
      if (c == '[') {
        std::size_t next = 0;
        bool complete = false;
        bool matched = in_set(pattern, p + 1, byte, next, complete);
        if (complete) {
          if (matched) {
            p = next;
            ++n;
            continue;
          }
        } else if (byte == '[') {
          ++p;
          ++n;
          continue;
        }
      } else if (comparable(static_cast<unsigned char>(c)) == byte) {
        ++p;
        ++n;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool name_or_directory_matches(const std::vector<std::string>& patterns, const unsigned char* name,
                               std::size_t length) {
  if (patterns.empty()) return false;
  // An empty name is one level, itself.
  for (std::size_t end = length == 0 ? 0 : 1; end <= length; ++end) {
    if (end < length && name[end] != '\\' && name[end] != '/') continue;
    for (const std::string& pattern : patterns) {
      if (name_matches_pattern(pattern, name, end)) return true;
    }
  }
  return false;
}

bool name_equals(std::string_view wanted, const unsigned char* name, std::size_t length) {
  if (wanted.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (comparable(static_cast<unsigned char>(wanted[i])) != comparable(name[i])) return false;
  }
  return true;
}

std::string name_key(std::string_view name) {
  std::string key = fold_ascii_case(name);
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

} // namespace qdv
