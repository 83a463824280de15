#include "qdv/read_ahead.h"

#include <new>

namespace qdv {

const unsigned char* ReadAhead::bytes_at(platform::File file, std::uint64_t offset,
                                         std::size_t size, std::size_t* got) {
  *got = 0;
  if (size > capacity) return nullptr;
  if (!bytes_) {
    bytes_.reset(new (std::nothrow) unsigned char[capacity]);
    if (!bytes_) return nullptr;
  }
  bool forward = offset >= last_end_ && offset - last_end_ < capacity;
  last_end_ = offset + size;
  if (offset >= start_ && offset - start_ <= filled_ && size <= filled_ - (offset - start_)) {
    *got = size;
    return bytes_.get() + (offset - start_);
  }
  // Reading on pays only when the next members follow this one.
  std::int64_t read = platform::read_at(file, offset, bytes_.get(), forward ? capacity : size);
  // An error past the member is not the member's own.
  if (read < 0 && forward) read = platform::read_at(file, offset, bytes_.get(), size);
  start_ = offset;
  filled_ = read < 0 ? 0 : static_cast<std::size_t>(read);
  *got = filled_ < size ? filled_ : size;
  return bytes_.get();
}

} // namespace qdv
