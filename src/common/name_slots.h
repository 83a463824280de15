#pragma once

// The open addressing every index of names here uses: a vector of slots,
// each the high half of a name's 64-bit hash (its tag) and an id, empty
// where the id is `empty_slot`. A slot's place comes from its tag alone, so
// that the table grows without the names; at most three slots in four are
// taken, so that a probe ends within a cache line or two. The names stay
// with the index's owner, which says whether the name of an id is the one
// looked for.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qdv {

inline constexpr std::uint32_t empty_slot = 0xFFFFFFFFu;

inline std::uint32_t slot_tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Where a tag's probe starts: the tag scaled to the table, which need not
// be a power of two.
template <typename Slot> std::size_t first_slot(const std::vector<Slot>& slots, std::uint32_t tag) {
  return static_cast<std::size_t>((std::uint64_t{tag} * slots.size()) >> 32);
}

// Whether one more id fits with three slots in four taken at most.
template <typename Slot> bool slot_fits(const std::vector<Slot>& slots, std::size_t taken) {
  return (taken + 1) * 4 <= slots.size() * 3;
}

// Slots for `ids` ids, with the ids placed so far placed again; `slots`
// stays as it was when the memory cannot be had (std::bad_alloc).
template <typename Slot> void make_slots(std::vector<Slot>& slots, std::size_t ids) {
  std::vector<Slot> grown(ids + ids / 3 + 16, Slot{0, empty_slot});
  for (const Slot& slot : slots) {
    if (slot.id == empty_slot) continue;
    std::size_t at = first_slot(grown, slot.tag);
    while (grown[at].id != empty_slot)
      at = at + 1 == grown.size() ? 0 : at + 1;
    grown[at] = slot;
  }
  slots.swap(grown);
}

// The slot of the id of `tag` that `same(id)` accepts, or the empty slot
// where it would go. The table must have a slot free.
template <typename Slot, typename Same>
std::size_t find_slot(const std::vector<Slot>& slots, std::uint32_t tag, Same same) {
  for (std::size_t at = first_slot(slots, tag);; at = at + 1 == slots.size() ? 0 : at + 1) {
    const Slot& slot = slots[at];
    if (slot.id == empty_slot || (slot.tag == tag && same(slot.id))) return at;
  }
}

} // namespace qdv
