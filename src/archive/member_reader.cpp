/*
 * Reads one member's bytes in order, from a window in memory that ahead_ supplies or else from the
 * file, with done_ as the position. A read that comes up short sets failed_, and later calls
 * return 0.
 */
#include "qdv/member_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/host.h"

namespace qdv {

std::size_t MemberReader::read(void* buffer, std::size_t size) {
  if (failed_) return 0;
  // With 100 bytes in the member and 90 done, a request for 64 becomes 10; at the end it becomes
  // 0, which is no failure.
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - done_));
  if (size == 0) return 0;
  // A small member is asked of the window once, whole, as copying asks.
  if (ahead_ != nullptr && done_ == 0 && window_ == nullptr && length_ < small_member_limit) {
    window_ = ahead_->bytes_at(file_, offset_, static_cast<std::size_t>(length_), &in_window_);
  }
  if (window_ != nullptr) {
    auto at = static_cast<std::size_t>(done_);
    std::size_t got = std::min(at < in_window_ ? in_window_ - at : 0, size);
    if (got > 0) std::memcpy(buffer, window_ + at, got);
    done_ += got;
    failed_ = got < size;
    return got;
  }
  std::int64_t got = platform::read_at(file_, offset_ + done_, buffer, size);
  if (got < 0) got = 0;
  done_ += static_cast<std::uint64_t>(got);
  failed_ = static_cast<std::size_t>(got) < size;
  return static_cast<std::size_t>(got);
}

} // namespace qdv
