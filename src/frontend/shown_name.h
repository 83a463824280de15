#pragma once

#include <cstddef>
#include <string>

namespace qdv {

// Whether the text holds a control a terminal would take as a command
// (moving the cursor, a new title, colours): a C0 control (0x00-0x1F), DEL,
// or a C1 control (U+0080-U+009F in UTF-8, or a byte 0x80-0x9F outside a
// UTF-8 character).
bool has_control_byte(const void* name, std::size_t length);

// Appends the text as a terminal may show it: each byte of a control as a
// backslash and three octal digits (ESC as \033, U+009B as \302\233), every
// other byte as it is; a backslash stays one.
void append_shown_name(std::string& out, const void* name, std::size_t length);

} // namespace qdv
