#pragma once

#include <cstddef>

// Prints `prefix`, then `length` bytes of `text` as they are, then a newline,
// on standard output. Stored names need not end in a zero byte, so they are
// printed by length rather than with "%s".
void print_line(const char* prefix, const void* text, std::size_t length);
