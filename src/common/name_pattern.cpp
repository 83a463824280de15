#include "qdv/name_pattern.h"

#include <algorithm>
#include <cstring>

#include "qdv/ascii_case.h"

namespace qdv {
namespace {

// The byte as names are compared: folded, and one separator for both.
unsigned char comparable(unsigned char byte) {
  if (byte == '/') return '\\';
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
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

namespace {

// Whether `pattern` matches the whole name (an empty one included), or the
// name up to a separator, and with `with_separator` up to and with it.
bool matches_name_or_level(std::string_view pattern, const unsigned char* name, std::size_t length,
                           bool with_separator) {
  for (std::size_t at = 0; at < length; ++at) {
    if (name[at] != '\\' && name[at] != '/') continue;
    if (at > 0 && name_matches_pattern(pattern, name, at)) return true;
    if (with_separator && name_matches_pattern(pattern, name, at + 1)) return true;
  }
  return name_matches_pattern(pattern, name, length);
}

} // namespace

bool pattern_selects_name(std::string_view pattern, const unsigned char* name, std::size_t length) {
  return matches_name_or_level(pattern, name, length, true);
}

bool name_or_directory_matches(const std::vector<std::string>& patterns, const unsigned char* name,
                               std::size_t length) {
  for (const std::string& pattern : patterns) {
    if (matches_name_or_level(pattern, name, length, false)) return true;
  }
  return false;
}

bool name_equals(std::string_view wanted, const unsigned char* name, std::size_t length) {
  if (wanted.size() != length) return false;
  // Most names looked up are stored as they are asked for.
  if (length == 0 || std::memcmp(wanted.data(), name, length) == 0) return true;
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
