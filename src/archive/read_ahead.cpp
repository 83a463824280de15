#include "qdv/read_ahead.h"

#include "platform/host.h"

#include <new>

namespace qdv {

const unsigned char* ReadAhead::bytes_at(File file, std::uint64_t offset, std::size_t size,
                                         std::size_t* got) {
  *got = 0;
  if (size > capacity) return nullptr;
  if (!bytes_) {
    bytes_.reset(new (std::nothrow) unsigned char[capacity]);
    if (!bytes_) return nullptr;
  }
  bool forward = offset >= last_end_ && offset - last_end_ < capacity;
  last_end_ = offset + size;
  if (offset >= start_ && offset - start_ <= filled_ && size <= filled_ - (offset - start_)) {
    served_ += size;
    *got = size;
    return bytes_.get() + (offset - start_);
  }
  // A window mostly left unused (small members between large ones) costs
  // more than it saves: the host's copy takes the next members, and the
  // window is tried again after a while.
  bool paid = served_ * 2 >= filled_;
  if (!paid && passed_ < members_before_retry) {
    ++passed_;
    return nullptr;
  }
  // Reading on pays only when the next members follow this one.
  if (!forward) return nullptr;
  passed_ = 0;
  std::int64_t read = platform::read_at(file, offset, bytes_.get(), capacity);
  // An error past the member is not the member's own.
  if (read < 0) read = platform::read_at(file, offset, bytes_.get(), size);
  start_ = offset;
  filled_ = read < 0 ? 0 : static_cast<std::size_t>(read);
  *got = filled_ < size ? filled_ : size;
  served_ = *got;
  return bytes_.get();
}

} // namespace qdv
