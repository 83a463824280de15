#include <memory>
#include <new>

#include "platform/host.h"

namespace qdv::platform {

// Large enough that the per-call cost vanishes, small enough that memory does
// not grow with the member.
constexpr std::size_t copy_piece = std::size_t{8} << 20;

namespace {

// To the current position of `target`, or to `*at` where `at` is given.
Moved move_in_pieces(File source, std::uint64_t offset, File target, const std::uint64_t* at,
                     std::uint64_t size) {
  std::size_t piece = size < copy_piece ? static_cast<std::size_t>(size) : copy_piece;
  std::unique_ptr<unsigned char[]> buffer;
  // Under memory pressure, settle for smaller pieces rather than fail.
  while (piece > 0) {
    buffer.reset(new (std::nothrow) unsigned char[piece]);
    if (buffer) break;
    piece /= 2;
  }
  Moved moved;
  while (moved.bytes < size && buffer && !interrupt_requested()) {
    std::uint64_t left = size - moved.bytes;
    std::size_t want = left < piece ? static_cast<std::size_t>(left) : piece;
    std::int64_t got = read_at(source, offset + moved.bytes, buffer.get(), want);
    if (got <= 0) break;
    auto length = static_cast<std::size_t>(got);
    moved.write_error = at == nullptr
                            ? write_all(target, buffer.get(), length)
                            : write_all_at(target, *at + moved.bytes, buffer.get(), length);
    if (moved.write_error != 0) break;
    moved.bytes += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  return moved;
}

} // namespace

Moved copy_range_in_pieces(File source, std::uint64_t offset, File target, std::uint64_t size) {
  return move_in_pieces(source, offset, target, nullptr, size);
}

Moved copy_range_in_pieces_at(File source, std::uint64_t offset, File target, std::uint64_t at,
                              std::uint64_t size) {
  return move_in_pieces(source, offset, target, &at, size);
}

} // namespace qdv::platform
