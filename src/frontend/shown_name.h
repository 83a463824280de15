#pragma once

#include <cstddef>
#include <string>

namespace qdv {

// Whether the stored name holds a control byte (0x00-0x1F, 0x7F), which a
// terminal would take as a command: moving the cursor, a new title, colours.
bool has_control_byte(const void* name, std::size_t length);

// Appends the name as a terminal may show it: each control byte as a
// backslash and three octal digits (ESC as \033), every other byte as it is.
void append_shown_name(std::string& out, const void* name, std::size_t length);

} // namespace qdv
