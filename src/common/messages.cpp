#include "common/messages.h"

#include <cstdio>
#include <cstring>

void print_line(const char* prefix, const void* text, std::size_t length) {
  // One write to the stream a line: an extraction prints a line a member,
  // and small members come by the hundred thousand.
  char line[512];
  std::size_t prefix_length = std::strlen(prefix);
  if (prefix_length + length + 1 > sizeof line) {
    std::fputs(prefix, stdout);
    std::fwrite(text, 1, length, stdout);
    std::fputc('\n', stdout);
    return;
  }
  std::memcpy(line, prefix, prefix_length);
  std::memcpy(line + prefix_length, text, length);
  line[prefix_length + length] = '\n';
  std::fwrite(line, 1, prefix_length + length + 1, stdout);
}
