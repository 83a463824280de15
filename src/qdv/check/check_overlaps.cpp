#include "check/check_overlaps.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "check/check_passes.h"

namespace check {
namespace {

struct ByPlace {
  bool operator()(const Span& a, const Span& b) const {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  }
};

// The place just after `span`'s; false when there is none.
bool step_past(Span& span) {
  if (span.index != std::numeric_limits<std::uint32_t>::max()) {
    ++span.index;
    return true;
  }
  if (span.offset == std::numeric_limits<std::uint32_t>::max()) return false;
  ++span.offset;
  span.index = 0;
  return true;
}

// A member reaching into the bytes of the one reaching furthest before it.
struct Overlap {
  Span member;
  Span furthest;
};

class Overlaps {
public:
  Overlaps(const qdv::ArchiveFile& archive, const qdv::TableLocation& table, FindingSink& sink,
           std::size_t budget, std::uint32_t count)
      : archive_(archive), table_(table), sink_(sink), names_limit_(budget / 4) {
    capacity_ = std::max<std::size_t>(1, budget / 2 / sizeof(Span));
    capacity_ = std::min<std::size_t>(capacity_, count);
    overlaps_held_ = std::max<std::size_t>(1, budget / 4 / sizeof(Overlap));
  }

  // In order of offset, then of place, each member against the one reaching
  // furthest before it; in passes over ranges of that order.
  void run() {
    Span lo{0, 0, 0, 0};
    while (true) {
      SmallestKept<Span, ByPlace> kept(capacity_, ByPlace{});
      {
        TableStream stream(archive_, sink_);
        qdv::Entry entry;
        while (stream.next(entry)) {
          if (entry.length == 0) continue;
          Span span{entry.offset, entry.length, entry.index,
                    static_cast<std::uint32_t>(entry.name_length)};
          if (ByPlace{}(span, lo)) continue;
          kept.offer(span);
        }
      }
      std::vector<Span>& spans = kept.kept();
      if (spans.empty()) return;
      bool more = kept.overflowed();
      Span largest = more ? kept.largest() : Span{};
      compare(spans);
      if (!more || !step_past(largest)) return;
      lo = largest;
    }
  }

  // The members of some length of the whole table, all at once; `spans`
  // is emptied.
  void run_over(std::vector<Span>& spans) { compare(spans); }

private:
  // `spans`, the next range of the order, each against the one reaching
  // furthest before it; emptied.
  void compare(std::vector<Span>& spans) {
    // A table written in offset order, as most are, needs no sort.
    if (!std::is_sorted(spans.begin(), spans.end(), ByPlace{}))
      sort_interruptibly(spans.begin(), spans.end(), ByPlace{}, sink_);
    std::vector<Overlap> overlaps;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if ((i & (interrupt_stride - 1)) == 0) sink_.stop_if_interrupted();
      const Span& span = spans[i];
      std::uint64_t end = std::uint64_t{span.offset} + span.length;
      if (has_furthest_ && span.offset < furthest_end_) {
        if (overlaps.size() == overlaps_held_) {
          report(overlaps);
          overlaps.clear();
        }
        if (overlaps.empty()) overlaps.reserve(std::min(spans.size() - i, overlaps_held_));
        overlaps.push_back({span, furthest_});
      }
      if (end > furthest_end_) {
        furthest_end_ = end;
        furthest_ = span;
        has_furthest_ = true;
      }
    }
    std::vector<Span>().swap(spans);
    report(overlaps);
  }

  // Reports `overlaps` in their order, their names read in table order, as
  // many at a time as the other half of the budget holds.
  void report(const std::vector<Overlap>& overlaps) {
    std::vector<std::uint32_t> needed;
    std::vector<NameRef> refs;
    std::string bytes;
    for (std::size_t first = 0; first < overlaps.size();) {
      needed.clear();
      std::size_t size = 0;
      std::size_t last = first;
      constexpr std::size_t per_name = sizeof(std::uint32_t) + sizeof(NameRef);
      while (last < overlaps.size()) {
        const Overlap& overlap = overlaps[last];
        bool new_furthest =
            last == first || overlap.furthest.index != overlaps[last - 1].furthest.index;
        std::size_t more = per_name + overlap.member.name_length +
                           (new_furthest ? per_name + overlap.furthest.name_length : 0);
        if (last > first && size + more > names_limit_) break;
        size += more;
        needed.push_back(overlap.member.index);
        if (new_furthest) needed.push_back(overlap.furthest.index);
        ++last;
      }
      sort_interruptibly(needed.begin(), needed.end(), std::less<>{}, sink_);
      needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
      refs.assign(needed.size(), NameRef{});
      bytes.clear();
      bytes.reserve(size);
      {
        RecordPicker stream(archive_, table_, needed, sink_);
        qdv::Entry entry;
        while (stream.next(entry)) {
          auto at = std::lower_bound(needed.begin(), needed.end(), entry.index);
          if (at == needed.end() || *at != entry.index) continue;
          refs[static_cast<std::size_t>(at - needed.begin())] = {
              static_cast<std::uint32_t>(bytes.size()),
              static_cast<std::uint32_t>(entry.name_length)};
          bytes.append(reinterpret_cast<const char*>(entry.name), entry.name_length);
        }
      }
      auto name = [&](std::uint32_t index) {
        auto at = std::lower_bound(needed.begin(), needed.end(), index);
        NameRef ref = refs[static_cast<std::size_t>(at - needed.begin())];
        return std::string_view(bytes.data() + ref.at, ref.length);
      };
      std::string finding;
      for (std::size_t i = first; i < last; ++i) {
        if (((i - first) & (interrupt_stride - 1)) == 0) sink_.stop_if_interrupted();
        const Overlap& overlap = overlaps[i];
        finding = "overlaps ";
        finding.append(name(overlap.furthest.index))
            .append(" (offsets ")
            .append(std::to_string(overlap.furthest.offset))
            .append(" and ")
            .append(std::to_string(overlap.member.offset))
            .append(")");
        sink_.add(name(overlap.member.index), finding);
      }
      first = last;
    }
  }

  const qdv::ArchiveFile& archive_;
  qdv::TableLocation table_;
  FindingSink& sink_;
  std::size_t names_limit_;
  std::size_t capacity_;
  std::size_t overlaps_held_; // findings held before their names are read
  // Carried from pass to pass.
  std::uint64_t furthest_end_ = 0;
  Span furthest_{};
  bool has_furthest_ = false;
};

} // namespace

void report_overlaps(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget) {
  qdv::TableLocation table = TableStream(archive, sink).location();
  if (table.count < 2) return;
  Overlaps(archive, table, sink, budget, table.count).run();
}

void report_overlaps_of(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                        FindingSink& sink, std::vector<Span>& spans, std::size_t budget) {
  if (table.count < 2) return;
  Overlaps(archive, table, sink, budget, table.count).run_over(spans);
}

} // namespace check
