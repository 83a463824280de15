#include "common/messages.h"

#include <cstdio>

void print_line(const char* prefix, const void* text, std::size_t length) {
  std::fputs(prefix, stdout);
  std::fwrite(text, 1, length, stdout);
  std::fputc('\n', stdout);
}
