#pragma once

// One line of a manifest as sha256sum writes and reads it: 64 hexadecimal
// digits, a space, a space or a star (binary), and the name. A name holding
// a newline or a carriage return would break its line, so such a line
// starts with a backslash and its name is escaped: `\\`, `\n`, `\r`.

#include <string>
#include <string_view>

// Whether a name goes in escaped.
bool needs_manifest_escape(std::string_view name);
// The name as an escaped line holds it.
std::string manifest_escaped(std::string_view name);

struct ManifestLine {
  std::string digest; // lower case
  std::string name;
};

enum class ManifestRead { Line, Blank, Malformed };

// A manifest line, without its newline. With `crlf_ends` (its first line
// ended in CR LF, as a manifest edited on Windows does) a last carriage
// return is the line's end; without, it is the name's own, as a name may
// end in one. In an escaped line it is always the line's end: there a
// name's own is `\r`.
ManifestRead read_manifest_line(std::string_view text, bool crlf_ends, ManifestLine& line);
