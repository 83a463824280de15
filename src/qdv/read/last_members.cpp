/*
 * Keeps one record for each distinct name, found through a hash table of record numbers, with the
 * name bytes in blocks of their own. add() looks the name up first: a repeat overwrites the record
 * it finds, while a new name gets room from make_room() and then a slot. Repeats leave the records
 * out of table order, so finish() sorts their numbers by table index before at() is used. find()
 * goes through the slots and needs no sorting.
 */
#include "last_members.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qdv/name_pattern.h"
#include "uninterpreted.h"

namespace {

constexpr std::uint32_t free_slot = 0;
// Held numbers + 1 go in a slot.
constexpr std::size_t most_held = 0xFFFFFFFEu;

} // namespace

std::string_view LastMembers::name_of(const Held& held) const {
  // The view is one unbroken run, since make_room() starts a new block when a name would not fit
  // in the last.
  return {name_blocks_[held.name_at / name_block_size].get() + held.name_at % name_block_size,
          static_cast<std::size_t>(held.name_length)};
}

std::size_t LastMembers::slot_of(std::uint64_t hash, std::string_view name) const {
  auto low = static_cast<std::uint32_t>(hash);
  std::size_t mask = slots_.size() - 1;
  // The mask works as a remainder because the slot count is 1024, doubled some number of times.
  // Probing ends because make_room() keeps at least a third of the slots free; an empty table has
  // no slot to read, so add() and find() check for that first.
  for (std::size_t at = low & mask;; at = (at + 1) & mask) {
    std::uint32_t slot = slots_[at];
    if (slot == free_slot) return at;
    const Held& candidate = held(slot - 1);
    if (candidate.hash == low &&
        qdv::name_equals(name_of(candidate), reinterpret_cast<const unsigned char*>(name.data()),
                         name.size()))
      return at;
  }
}

bool LastMembers::make_room(std::size_t name_length) {
  if (held_ >= most_held) return false;
  try {
    // With 1024 slots, 682 names fit (682 * 3 = 2046, against 2048); the 683rd doubles them.
    if ((held_ + 1) * 3 > slots_.size() * 2) {
      // Twice the slots, each held name placed again by the hash it keeps.
      std::vector<std::uint32_t> grown(std::max<std::size_t>(1024, slots_.size() * 2), free_slot);
      std::size_t mask = grown.size() - 1;
      for (std::size_t number = 0; number < held_; ++number) {
        std::size_t at = held(number).hash & mask;
        // Held names are distinct, so a free slot is all that is looked for and no name is
        // compared.
        while (grown[at] != free_slot)
          at = (at + 1) & mask;
        grown[at] = static_cast<std::uint32_t>(number + 1);
      }
      slots_ = std::move(grown);
    }
    if (held_ % held_block_size == 0) {
      held_blocks_.emplace_back(new (std::nothrow) Held[held_block_size]);
      if (!held_blocks_.back()) {
        held_blocks_.pop_back();
        return false;
      }
    }
    if (name_blocks_.empty() || name_used_ + name_length > name_block_size) {
      name_blocks_.emplace_back(new (std::nothrow) char[name_block_size]);
      if (!name_blocks_.back()) {
        name_blocks_.pop_back();
        return false;
      }
      name_used_ = 0;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void LastMembers::fill(Held& held, const qdv::Entry& entry) {
  held.index = entry.index;
  held.offset = entry.offset;
  held.available = static_cast<std::uint32_t>(entry.available);
  std::string_view uninterpreted = record_uninterpreted(*entry.record);
  std::memcpy(held.uninterpreted, uninterpreted.data(), uninterpreted_size);
}

bool LastMembers::add(const qdv::Entry& entry) {
  std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
  std::uint64_t hash = qdv::name_key_hash(name);
  if (!slots_.empty()) {
    std::uint32_t slot = slots_[slot_of(hash, name)];
    if (slot != free_slot) {
      // The later member of a name stands in the earlier one's place; its
      // name is as long, since only case and separators may differ.
      Held& earlier = held(slot - 1);
      fill(earlier, entry);
      std::memcpy(name_blocks_[earlier.name_at / name_block_size].get() +
                      earlier.name_at % name_block_size,
                  name.data(), name.size());
      // Names A, B, A leave A as number 0 with index 2 and B as number 1 with index 1, so finish()
      // must make the order 1, 0.
      in_order_ = false;
      return true;
    }
  }
  if (!make_room(name.size())) return false;
  Held& added = held(held_);
  // With three blocks and 100 bytes used in the last, this is 2 * 1048576 + 100 = 2097252.
  added.name_at = (name_blocks_.size() - 1) * name_block_size + name_used_;
  added.name_length = static_cast<std::uint16_t>(name.size());
  added.hash = static_cast<std::uint32_t>(hash);
  fill(added, entry);
  if (!name.empty()) std::memcpy(name_blocks_.back().get() + name_used_, name.data(), name.size());
  name_used_ += name.size();
  // Looked up again, as make_room() may have rebuilt the slots.
  slots_[slot_of(hash, name)] = static_cast<std::uint32_t>(held_ + 1);
  ++held_;
  return true;
}

bool LastMembers::finish() {
  // Without a repeat, held numbers already follow the order of adding, so order_ stays empty and
  // at() does not read it.
  if (in_order_) return true;
  try {
    order_.resize(held_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::size_t number = 0; number < held_; ++number)
    order_[number] = static_cast<std::uint32_t>(number);
  std::sort(order_.begin(), order_.end(),
            [this](std::uint32_t a, std::uint32_t b) { return held(a).index < held(b).index; });
  return true;
}

LastMembers::Member LastMembers::member_of(const Held& held) const {
  return {name_of(held), held.offset, held.available,
          std::string_view(reinterpret_cast<const char*>(held.uninterpreted), uninterpreted_size)};
}

LastMembers::Member LastMembers::at(std::size_t place) const {
  return member_of(held(in_order_ ? place : order_[place]));
}

bool LastMembers::find(std::string_view name, Member& member) const {
  if (slots_.empty()) return false;
  std::uint32_t slot = slots_[slot_of(qdv::name_key_hash(name), name)];
  if (slot == free_slot) return false;
  member = member_of(held(slot - 1));
  return true;
}

std::size_t LastMembers::memory_bytes() const {
  // Blocks count in full, however little of them is used.
  return held_blocks_.size() * held_block_size * sizeof(Held) +
         name_blocks_.size() * name_block_size + slots_.capacity() * sizeof(std::uint32_t) +
         order_.capacity() * sizeof(std::uint32_t);
}
