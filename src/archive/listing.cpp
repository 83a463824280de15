#include "archive/listing.h"

#include <cstdio>
#include <cstring>

void ListingOutput::add_line(const unsigned char* name, std::size_t length) {
  // A name is at most 256 bytes, so one flush always makes room.
  if (used_ + length + 1 > capacity) flush();
  std::memcpy(lines_ + used_, name, length);
  used_ += length;
  lines_[used_++] = '\n';
}

void ListingOutput::flush() {
  if (used_ == 0) return;
  std::fwrite(lines_, 1, used_, stdout);
  used_ = 0;
}
