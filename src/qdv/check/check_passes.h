#pragma once

// What the passes of the member comparisons share: the table read again in
// blocks, or only the records wanted, with the interrupt looked at as it
// goes; a sort that looks at it too; and a pass buffer that keeps the
// smallest elements of a stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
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
  const qdv::TableLocation& location() const { return reader_.location(); }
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

// The records at `indices` (ascending, no index twice) of the table at
// `table`, in that order; throws TableUnreadable when one cannot be read.
// Records near each other come in one read, a lone one alone, so that a
// few names cost a few reads and many of them cost what the whole table
// does.
class RecordPicker {
public:
  RecordPicker(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
               const std::vector<std::uint32_t>& indices, FindingSink& sink);
  bool next(qdv::Entry& entry);

private:
  const qdv::ArchiveFile& archive_;
  qdv::TableLocation table_;
  const std::vector<std::uint32_t>& indices_;
  FindingSink& sink_;
  std::unique_ptr<qdv::EntryRecord[]> block_;
  std::size_t next_ = 0;          // in indices_
  std::uint32_t block_first_ = 0; // the table index of block_[0]
  std::uint32_t block_end_ = 0;   // one past the block's last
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

// `items` in the order of `less`, which puts a smaller `hash(item)` first:
// spread over buckets by the top bits of that hash, which a hash makes
// about even, each bucket then sorted alone, a handful of items each.
// Takes a second array of the items while it runs; in place as
// sort_interruptibly() sorts when that cannot be had.
template <typename T, typename Hash, typename Less>
void sort_spread(std::vector<T>& items, Hash hash, Less less, FindingSink& sink) {
  constexpr int bits = 16;
  std::vector<T> spread;
  std::vector<std::uint32_t> starts;
  try {
    spread.resize(items.size());
    starts.assign((std::size_t{1} << bits) + 1, 0);
  } catch (const std::bad_alloc&) {
    sort_interruptibly(items.begin(), items.end(), less, sink);
    return;
  }
  auto bucket = [&](const T& item) { return hash(item) >> (64 - bits); };
  for (const T& item : items)
    ++starts[bucket(item) + 1];
  for (std::size_t i = 1; i < starts.size(); ++i)
    starts[i] += starts[i - 1];
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if ((i & (interrupt_stride * 16 - 1)) == 0) sink.stop_if_interrupted();
    spread[next[bucket(items[i])]++] = items[i];
  }
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    if ((b & (interrupt_stride - 1)) == 0) sink.stop_if_interrupted();
    std::sort(spread.begin() + starts[b], spread.begin() + starts[b + 1], less);
  }
  items.swap(spread);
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
