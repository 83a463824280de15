#pragma once

// What the passes of the member comparisons share: the table read again in
// blocks, with the interrupt looked at as it goes; a sort that looks at it
// too; and a pass buffer that keeps the smallest elements of a stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check/check_members.h"
#include "qdv/entry_table.h"

namespace check {

// How often loops look at the interrupt flag, in iterations.
inline constexpr std::uint32_t interrupt_stride = 4096;

// The table could not be read again to its end.
struct TableUnreadable {};

// The table from its first record, in blocks; throws TableUnreadable when a
// block cannot be read.
class TableStream {
public:
  TableStream(const qdv::ArchiveFile& archive, FindingSink& sink);
  std::uint32_t count() const { return reader_.location().count; }
  bool next(qdv::Entry& entry) {
    if ((++seen_ & (interrupt_stride - 1)) == 0) sink_.stop_if_interrupted();
    if (reader_.next(entry)) return true;
    if (reader_.status() != qdv::TableStatus::Ready) throw TableUnreadable{};
    return false;
  }

private:
  qdv::EntryReader reader_;
  FindingSink& sink_;
  std::uint32_t seen_ = 0;
};

// std::sort, in slices short enough that the interrupt is looked at every
// few milliseconds, and in no memory beyond the elements'.
template <typename It, typename Less>
void sort_interruptibly(It first, It last, Less less, FindingSink& sink) {
  constexpr std::ptrdiff_t slice = 1 << 15;
  while (last - first > slice) {
    sink.stop_if_interrupted();
    It middle = first + (last - first) / 2;
    std::nth_element(first, middle, last, less);
    sort_interruptibly(first, middle, less, sink);
    first = middle;
  }
  sink.stop_if_interrupted();
  std::sort(first, last, less);
}

// The `capacity` smallest of the elements offered, by `less`; `overflowed`
// once more were offered. While it has room the elements are kept in the
// order offered, and after that as a heap whose largest is at the front.
template <typename T, typename Less> class SmallestKept {
public:
  SmallestKept(std::size_t capacity, Less less) : capacity_(capacity), less_(less) {
    kept_.reserve(capacity);
  }
  void offer(const T& element) {
    if (kept_.size() < capacity_) {
      kept_.push_back(element);
      return;
    }
    if (!overflowed_) {
      overflowed_ = true;
      std::make_heap(kept_.begin(), kept_.end(), less_);
    }
    if (!less_(element, kept_.front())) return;
    std::pop_heap(kept_.begin(), kept_.end(), less_);
    kept_.back() = element;
    std::push_heap(kept_.begin(), kept_.end(), less_);
  }
  bool overflowed() const { return overflowed_; }
  // The largest kept; only once overflowed.
  const T& largest() const { return kept_.front(); }
  std::vector<T>& kept() { return kept_; }

private:
  std::size_t capacity_;
  Less less_;
  std::vector<T> kept_;
  bool overflowed_ = false;
};

// Bytes of names, each handed out as where it lies.
struct NameRef {
  std::uint32_t at = 0;
  std::uint32_t length = 0;
};

} // namespace check
