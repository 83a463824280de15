/*
 * Escapes names for, and reads, checksum lines in the manner of sha256sum: 64 hex digits, a space,
 * a space or asterisk, then the name. A leading backslash marks a line whose name is escaped, and
 * only then does read_manifest_line() undo the escapes.
 */
#include "read/manifest_line.h"

#include <algorithm>

namespace {

constexpr std::size_t digest_digits = 64;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The escaped name's bytes; false for an escape sha256sum never writes.
bool unescaped(std::string_view escaped, std::string& name) {
  name.clear();
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      name += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return false;
    switch (escaped[i]) {
      case '\\':
        name += '\\';
        break;
      case 'n':
        name += '\n';
        break;
      case 'r':
        name += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

} // namespace

// A backslash alone asks for no escaping, since the name on an unmarked line is read as it stands.
bool needs_manifest_escape(std::string_view name) {
  // A loop of its own: find_first_of looks each byte up in the set.
  for (char c : name) {
    if (c == '\n' || c == '\r') return true;
  }
  return false;
}

std::string manifest_escaped(std::string_view name) {
  std::string escaped;
  for (char c : name) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

ManifestRead read_manifest_line(std::string_view text, bool crlf_ends, ManifestLine& line) {
  bool escaped = !text.empty() && text.front() == '\\';
  if (escaped) text.remove_prefix(1);
  // A carriage return may be the last byte of an unescaped name, so it is dropped only when the
  // caller says lines end in CRLF, when the line is escaped (the name's own would be spelled out),
  // or when it is all the line holds.
  if (!text.empty() && text.back() == '\r' && (crlf_ends || escaped || text.size() == 1)) {
    text.remove_suffix(1);
  }
  if (text.empty() && !escaped) return ManifestRead::Blank;
  // The name needs at least one byte, so 66 characters are too few; a lone backslash is turned
  // away here too.
  if (text.size() <= digest_digits + 2 ||
      !std::all_of(text.begin(), text.begin() + digest_digits, is_hex_digit) ||
      text[digest_digits] != ' ' ||
      (text[digest_digits + 1] != ' ' && text[digest_digits + 1] != '*')) {
    return ManifestRead::Malformed;
  }
  line.digest.assign(text.substr(0, digest_digits));
  std::transform(line.digest.begin(), line.digest.end(), line.digest.begin(),
                 [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
  std::string_view name = text.substr(digest_digits + 2);
  if (!escaped) {
    line.name.assign(name);
    return ManifestRead::Line;
  }
  // On a bad escape, line already holds the digest and whatever of the name came before it.
  return unescaped(name, line.name) ? ManifestRead::Line : ManifestRead::Malformed;
}
