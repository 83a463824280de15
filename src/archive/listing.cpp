#include "archive/listing.h"

#include <cstdio>
#include <cstring>

void ListingOutput::add_line(const unsigned char* name, std::size_t length) {
  if (used_ + length + 1 <= capacity) {
    std::memcpy(lines_ + used_, name, length);
    used_ += length;
    lines_[used_++] = '\n';
    return;
  }
  // Fill the block to the brim, so that every block handed on is exactly as
  // large as the stream's buffer and goes straight through it.
  std::size_t part = capacity - used_;
  if (part > length) part = length;
  std::memcpy(lines_ + used_, name, part);
  used_ += part;
  if (used_ == capacity) flush();
  std::memcpy(lines_ + used_, name + part, length - part);
  used_ += length - part;
  lines_[used_++] = '\n';
  if (used_ == capacity) flush();
}

void ListingOutput::flush() {
  if (used_ == 0) return;
  std::fwrite(lines_, 1, used_, stdout);
  used_ = 0;
}
