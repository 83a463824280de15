#pragma once

// Names between the host seam's byte strings and Windows' wide-character
// calls: in the system's code page, as the ANSI calls would read them, or
// as UTF-8 once use_utf8_names() was called.

#include <cstddef>
#include <string>

namespace qdv::platform {

// A path for the wide-character calls: a path too long for the host's old
// limit is made absolute and given the `\\?\` prefix that lifts it.
std::wstring wide_path(const std::string& name);
std::string narrow_name(const wchar_t* name);

// Text in the names' encoding as wide characters: bytes that do not decode
// become U+FFFD, so that text shown on a console never vanishes.
std::wstring wide_text(const char* bytes, std::size_t length);

// Whether every character of `name` has a spelling in the names' encoding,
// and narrow_name() gives it back unchanged.
bool narrows_exactly(const wchar_t* name);

// The names' encoding as the user would name it: "UTF-8" or "CP1252".
std::string names_encoding();

// `full`, an absolute path as GetFullPathNameW gives it, in the form that
// no path limit applies to: `C:\x` as `\\?\C:\x`, `\\server\share\x` as
// `\\?\UNC\server\share\x`; a path with the prefix already, or of another
// form (a device's), as it is.
std::wstring long_path_form(const std::wstring& full);

// The longest path, in wide characters, that the calls take without the
// prefix: MAX_PATH less the room CreateDirectoryW keeps for an 8.3 name.
inline constexpr std::size_t plain_path_limit = 260 - 12;

} // namespace qdv::platform
