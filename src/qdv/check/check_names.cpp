#include "check/check_names.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_passes.h"
#include "common/name_hash.h"
#include "qdv/ascii_case.h"
#include "qdv/output_name.h"

namespace check {
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();

// What members are grouped by, and the report ordered by: a hash, then one
// that tells apart the names whose first hashes collide.
struct Key {
  std::uint64_t order = 0; // FNV-1a of the compared name
  std::uint64_t check = 0; // SipHash of it
  friend auto operator<=>(const Key&, const Key&) = default;
};

// The key just after `key`; false when there is none.
bool step_past(Key& key) {
  if (key.check != all_ones) {
    ++key.check;
    return true;
  }
  if (key.order == all_ones) return false;
  ++key.order;
  key.check = 0;
  return true;
}

// One member in a pass: 24 bytes.
struct Member {
  Key key;
  std::uint32_t index;
  // The first member of a group: its list of distinct names while the names
  // are read; any other: its finding, if it has one.
  std::uint32_t aux;
};

struct ByKey {
  bool operator()(const Member& a, const Member& b) const {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  }
};

// `members` in ByKey's order, spread by the top bits of their hash.
void sort_by_key(std::vector<Member>& members, FindingSink& sink) {
  sort_spread(
      members, [](const Member& member) { return member.key.order; }, ByKey{}, sink);
}

// A member's stored name and what the check compares of it.
struct Named {
  std::string_view raw;
  std::string compared; // folded, or flattened
  Key key;
};

void describe(NameCheck check, const qdv::Entry& entry, Named& named) {
  named.raw = {reinterpret_cast<const char*>(entry.name), entry.name_length};
  if (check == NameCheck::StoredTwice) {
    qdv::fold_ascii_case(named.raw, named.compared);
  } else {
    // The finding shows the output name whether the host would take it or not.
    qdv::flat_name(entry.name, entry.name_length, named.compared);
  }
  named.key = {qdv::hash_name(named.compared), qdv::strong_hash_name(named.compared)};
}

// One distinct compared name of a group, and where it first appears; for
// SameFlatFile also the first member whose name folds otherwise.
struct Distinct {
  std::uint64_t check;
  NameRef compared;
  NameRef first_name;
  NameRef second_name;
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t next;       // the group's next distinct name
  std::uint32_t visits = 0; // of the group's first: its members read so far
};

// A finding of a pass, until it is reported in its turn.
struct Finding {
  std::uint32_t earlier;
  NameRef earlier_name;
  NameRef later_name; // SameFlatFile only
  NameRef compared;
};

// The names a pass keeps, in at most `limit` bytes counted as allocated.
class Names {
public:
  explicit Names(std::size_t limit) : limit_(limit) {}

  std::string_view view(NameRef ref) const { return {bytes_.data() + ref.at, ref.length}; }
  // False when it would not fit.
  bool keep(std::string_view text, NameRef& ref) {
    if (!room(bytes_, text.size())) return false;
    ref = {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())};
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return true;
  }
  template <typename T> bool room(std::vector<T>& items, std::size_t more) {
    std::size_t need = items.size() + more;
    if (need <= items.capacity()) return true;
    std::size_t others = used() - items.capacity() * sizeof(T);
    if (others + need * sizeof(T) > limit_) return false;
    std::size_t most = (limit_ - others) / sizeof(T);
    items.reserve(std::min(std::max(need, 2 * items.capacity()), most));
    return true;
  }

  std::vector<Distinct> distinct;
  std::vector<Finding> findings;

private:
  std::size_t used() const {
    return bytes_.capacity() + distinct.capacity() * sizeof(Distinct) +
           findings.capacity() * sizeof(Finding);
  }
  std::size_t limit_;
  std::vector<char> bytes_;
};

// The earlier member a later one is reported against.
struct Earlier {
  std::uint32_t index;
  NameRef name;
};

class NameCollisions {
public:
  NameCollisions(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                 FindingSink& sink, NameCheck check, std::size_t budget, std::uint32_t count)
      : archive_(archive), table_(table), sink_(sink), check_(check), names_limit_(budget / 2) {
    pass_capacity_ = std::max<std::size_t>(1, budget / 2 / sizeof(Member));
    pass_capacity_ = std::min<std::size_t>(pass_capacity_, count);
    table_count_ = count;
  }

  // The whole table. When it has more members than a pass holds, a first
  // read counts them by the top 16 bits of their hash, and each pass takes
  // a range of those that it holds whole, with no selection to make; a
  // range too full for one pass is split as it is read.
  void run() {
    const Key first{0, 0};
    const Key last{all_ones, all_ones};
    if (table_count_ <= pass_capacity_) return run_passes(first, last);
    std::vector<std::uint32_t> counts(std::size_t{1} << top_bits, 0);
    {
      TableStream stream(archive_, sink_);
      qdv::Entry entry;
      while (stream.next(entry)) {
        describe(check_, entry, named_);
        ++counts[named_.key.order >> (64 - top_bits)];
      }
    }
    for (std::size_t bucket = 0; bucket < counts.size();) {
      std::size_t end = bucket + 1;
      std::uint64_t held = counts[bucket];
      while (end < counts.size() && held + counts[end] <= pass_capacity_)
        held += counts[end++];
      if (held > 0) {
        run_passes({std::uint64_t{bucket} << (64 - top_bits), 0},
                   {((std::uint64_t{end} << (64 - top_bits)) - 1), all_ones});
      }
      bucket = end;
    }
  }

  // The keys from `lo` to `hi`, in passes that each end between two keys,
  // never inside one, so that a key's members are reported in the order of
  // their places whatever the budget.
  void run_passes(Key lo, Key hi) {
    std::size_t capacity = pass_capacity_;
    while (true) {
      SmallestKept<Member, ByKey> kept(capacity, ByKey{});
      collect(lo, hi, kept);
      std::vector<Member>& members = kept.kept();
      if (members.empty()) return;
      bool more = false;
      Key next_lo;
      if (kept.overflowed()) {
        // Whatever ranks below the largest kept is all here; members of
        // the largest's key may be missing, so they go to the next pass.
        const Key largest = kept.largest().key;
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const Member& m) { return m.key == largest; }),
                      members.end());
        if (members.empty()) {
          // One key has more members than a pass holds.
          std::vector<Member>().swap(members);
          report_large_group(largest);
          Key after = largest;
          if (!step_past(after) || hi < after) return;
          lo = after;
          capacity = pass_capacity_;
          continue;
        }
        more = true;
        next_lo = largest;
      }
      sort_by_key(members, sink_);
      if (!settle(members)) {
        // The names of this many do not fit: fewer at a time.
        capacity = std::max<std::size_t>(1, capacity / 2);
        continue;
      }
      if (!more) return;
      lo = next_lo;
      capacity = pass_capacity_;
    }
  }

  // The members at `candidates` alone, every member that may share its
  // compared name with another, in one pass; false, having reported
  // nothing, when their names do not fit.
  bool run_among(const std::vector<std::uint32_t>& candidates) {
    std::vector<Member> members;
    members.reserve(candidates.size());
    RecordPicker picker(archive_, table_, candidates, sink_);
    for (qdv::Entry entry; picker.next(entry);) {
      describe(check_, entry, named_);
      members.push_back({named_.key, entry.index, none});
    }
    sort_by_key(members, sink_);
    return settle(members);
  }

private:
  void collect(Key lo, Key hi, SmallestKept<Member, ByKey>& kept) {
    TableStream stream(archive_, sink_);
    qdv::Entry entry;
    while (stream.next(entry)) {
      describe(check_, entry, named_);
      if (named_.key < lo || hi < named_.key) continue;
      kept.offer({named_.key, entry.index, none});
    }
  }

  // The distinct name of list `head` that `named` has, or none.
  std::uint32_t find(std::uint32_t head, const Names& names) const {
    for (std::uint32_t d = head; d != none; d = names.distinct[d].next) {
      const Distinct& distinct = names.distinct[d];
      if (distinct.check == named_.key.check && names.view(distinct.compared) == named_.compared)
        return d;
    }
    return none;
  }

  // As find(), adding the name to the list when it is new, and noting the
  // first member whose name folds otherwise. False when it does not fit.
  bool find_or_add(std::uint32_t& head, std::uint32_t index, Names& names, std::uint32_t& found) {
    found = find(head, names);
    if (found == none) {
      Distinct distinct{named_.key.check, {}, {}, {}, index, none, none};
      if (!names.room(names.distinct, 1) || !names.keep(named_.compared, distinct.compared) ||
          !names.keep(named_.raw, distinct.first_name))
        return false;
      found = static_cast<std::uint32_t>(names.distinct.size());
      // At the end of the list, so that its first stays first.
      if (head == none) {
        head = found;
      } else {
        std::uint32_t last = head;
        while (names.distinct[last].next != none)
          last = names.distinct[last].next;
        names.distinct[last].next = found;
      }
      names.distinct.push_back(distinct);
      return true;
    }
    Distinct& distinct = names.distinct[found];
    if (check_ == NameCheck::SameFlatFile && distinct.second == none &&
        !qdv::same_folded(named_.raw, names.view(distinct.first_name))) {
      if (!names.keep(named_.raw, distinct.second_name)) return false;
      distinct.second = index;
    }
    return true;
  }

  // The member `index` is reported against, knowing every member before it.
  std::optional<Earlier> earlier(const Distinct& distinct, std::uint32_t index,
                                 const Names& names) const {
    if (check_ == NameCheck::StoredTwice) {
      if (distinct.first == index) return std::nullopt;
      return Earlier{distinct.first, distinct.first_name};
    }
    if (!qdv::same_folded(named_.raw, names.view(distinct.first_name)))
      return Earlier{distinct.first, distinct.first_name};
    if (distinct.second != none && distinct.second < index)
      return Earlier{distinct.second, distinct.second_name};
    return std::nullopt;
  }

  void report(std::string_view earlier_name, std::uint32_t earlier, std::uint32_t later,
              std::string_view later_name, std::string_view compared) {
    if (check_ == NameCheck::StoredTwice) {
      sink_.add(earlier_name, "stored more than once (entry " +
                                  std::to_string(std::uint64_t{earlier} + 1) + " and entry " +
                                  std::to_string(std::uint64_t{later} + 1) + ")");
    } else {
      std::string finding = "flattens to the same file as ";
      finding.append(later_name).append(" (").append(compared).append(")");
      sink_.add(earlier_name, finding);
    }
  }

  // Reads the names of the pass's groups of more than one member, in table
  // order, and reports the pass's findings. False, having reported
  // nothing, when the names do not fit.
  bool settle(std::vector<Member>& members) {
    bool groups = false;
    for (std::size_t i = 1; i < members.size() && !groups; ++i)
      groups = members[i].key == members[i - 1].key;
    if (!groups) return true;

    Names names(names_limit_);
    // Only the records of members in groups are read, in table order.
    std::vector<std::uint32_t> grouped;
    for (std::size_t i = 0; i < members.size(); ++i) {
      bool alone = (i == 0 || members[i].key != members[i - 1].key) &&
                   (i + 1 == members.size() || members[i].key != members[i + 1].key);
      if (!alone) grouped.push_back(members[i].index);
    }
    sort_interruptibly(grouped.begin(), grouped.end(), std::less<>{}, sink_);
    RecordPicker stream(archive_, table_, grouped, sink_);
    qdv::Entry entry;
    while (stream.next(entry)) {
      describe(check_, entry, named_);
      auto group =
          std::lower_bound(members.begin(), members.end(), Member{named_.key, 0, none}, ByKey{});
      if (group == members.end() || group->key != named_.key) continue;
      if (group + 1 == members.end() || group[1].key != named_.key) continue;
      std::uint32_t d;
      if (!find_or_add(group->aux, entry.index, names, d)) return false;
      // The group's members come in the order of their places, as the table
      // does: the k-th read is the k-th of the group.
      auto member = group + names.distinct[group->aux].visits++;
      std::optional<Earlier> against = earlier(names.distinct[d], entry.index, names);
      if (!against) continue;
      Finding finding{against->index, against->name, {}, names.distinct[d].compared};
      if (!names.room(names.findings, 1)) return false;
      if (check_ == NameCheck::SameFlatFile && !names.keep(named_.raw, finding.later_name))
        return false;
      member->aux = static_cast<std::uint32_t>(names.findings.size());
      names.findings.push_back(finding);
    }

    // Reported by key, then by the later member's place.
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i == 0 || members[i].key != members[i - 1].key) members[i].aux = none;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if ((i & (interrupt_stride - 1)) == 0) sink_.stop_if_interrupted();
      if (members[i].aux == none) continue;
      const Finding& finding = names.findings[members[i].aux];
      report(names.view(finding.earlier_name), finding.earlier, members[i].index,
             names.view(finding.later_name), names.view(finding.compared));
    }
    return true;
  }

  // The members of `key`, more than a pass holds, as the table streams by:
  // first their distinct names, then the findings. Their name is held
  // beyond the budget: two names alike in both hashes would take a search
  // of some 2^64 names to find.
  void report_large_group(Key key) {
    Names names(std::numeric_limits<std::size_t>::max());
    std::uint32_t head = none;
    qdv::Entry entry;
    {
      TableStream stream(archive_, sink_);
      while (stream.next(entry)) {
        describe(check_, entry, named_);
        if (named_.key != key) continue;
        std::uint32_t d;
        find_or_add(head, entry.index, names, d);
      }
    }
    TableStream stream(archive_, sink_);
    while (stream.next(entry)) {
      describe(check_, entry, named_);
      if (named_.key != key) continue;
      const Distinct& distinct = names.distinct.at(find(head, names));
      std::optional<Earlier> against = earlier(distinct, entry.index, names);
      if (!against) continue;
      report(names.view(against->name), against->index, entry.index, named_.raw,
             names.view(distinct.compared));
    }
  }

  const qdv::ArchiveFile& archive_;
  qdv::TableLocation table_;
  FindingSink& sink_;
  NameCheck check_;
  std::size_t names_limit_;
  std::size_t pass_capacity_;
  std::uint32_t table_count_;
  static constexpr int top_bits = 16;
  Named named_; // the member in hand, its string's memory reused
};

} // namespace

void report_name_collisions(const qdv::ArchiveFile& archive, FindingSink& sink, NameCheck check,
                            std::size_t budget) {
  qdv::TableLocation table = TableStream(archive, sink).location();
  if (table.count < 2) return;
  NameCollisions(archive, table, sink, check, budget, table.count).run();
}

bool report_name_collisions_among(const qdv::ArchiveFile& archive, const qdv::TableLocation& table,
                                  FindingSink& sink, NameCheck check,
                                  const std::vector<std::uint32_t>& candidates,
                                  std::size_t budget) {
  if (candidates.size() < 2) return true;
  return NameCollisions(archive, table, sink, check, budget, table.count).run_among(candidates);
}

} // namespace check
