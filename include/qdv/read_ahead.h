#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qdv/host_types.h"

namespace qdv {

// Small members lie one after another in an archive, in table order as a
// rule. Reading the bytes after a member along with it lets the next ones be
// written straight from memory: one read for hundreds of members, and for
// each just the write. Where that does not pay (a member behind the last
// one, or windows that went mostly unused) the caller is told to use the
// host's copy instead.
// Given a read-ahead window, members smaller than this are written from it
// (by extraction, and by the writer of an archive that keeps members of
// another); larger ones, or all without one, go through the host's copy (the
// kernel's where the host has one). Chosen by measurement (bench/sweep.py):
// below it one write from memory costs less than the kernel's copy, above it
// more.
inline constexpr std::size_t small_member_limit = 16 * 1024;

class ReadAhead {
public:
  // The most read at once; a member must fit it.
  static constexpr std::size_t capacity = 256 * 1024;

  // The `size` bytes (at most `capacity`) at `offset` of `file`, or fewer
  // where the file ends or a read fails; `*got` says how many. Null when the
  // member is better copied by the host, or the window's memory could not
  // be had. Valid until the next call.
  const unsigned char* bytes_at(File file, std::uint64_t offset, std::size_t size,
                                std::size_t* got);

private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::uint64_t start_ = 0;    // where bytes_[0] is in the file
  std::size_t filled_ = 0;     // bytes of the file held
  std::uint64_t last_end_ = 0; // just past the last member asked for
  std::size_t served_ = 0;     // bytes of the window handed out
  std::size_t passed_ = 0;     // members sent to the host's copy since a window went unused
  static constexpr std::size_t members_before_retry = 64;
};

static_assert(small_member_limit <= ReadAhead::capacity);

} // namespace qdv
