#pragma once

// Names between the host seam's byte strings and Windows' wide-character
// calls: in the system's code page, as the ANSI calls would read them, or
// as UTF-8 once use_utf8_names() was called.

#include <string>

namespace qdv::platform {

std::wstring wide_path(const std::string& name);
std::string narrow_name(const wchar_t* name);

} // namespace qdv::platform
