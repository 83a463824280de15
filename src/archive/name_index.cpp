#include "qdv/name_index.h"

#include <algorithm>
#include <new>

#include "common/name_hash.h"
#include "common/name_slots.h"
#include "qdv/name_pattern.h"

namespace qdv {
namespace {

bool same_key(std::string_view a, std::string_view b) {
  return name_equals(a, reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

// The most bytes of names the 32-bit ends hold.
constexpr std::size_t most_name_bytes = 0xFFFFFFFFu;

} // namespace

std::uint32_t NameIndex::add(std::string_view name, std::uint32_t* replaced) {
  std::uint32_t earlier = none;
  if (add_many(&name, 1, &earlier) == 0) return none;
  if (replaced != nullptr) *replaced = earlier;
  return count() - 1;
}

std::uint32_t NameIndex::place(std::uint32_t index, std::uint32_t tag) {
  std::string_view name = this->name(index);
  std::size_t at =
      find_slot(slots_, tag, [&](std::uint32_t id) { return same_key(this->name(id), name); });
  std::uint32_t earlier = slots_[at].id;
  if (earlier == empty_slot) ++distinct_;
  slots_[at] = {tag, index}; // a later member takes its name over
  return earlier == empty_slot ? none : earlier;
}

std::size_t NameIndex::add_many(const std::string_view* names, std::size_t count,
                                std::uint32_t* replaced) {
  // The names held first, each with its tag, and room for them all in the
  // slots; then each placed while the slot of one a few further on is
  // fetched. Memory grows with the members added, never with a count
  // claimed ahead, and by half as much again at a time, so that the room
  // left from growing stays small beside the names.
  constexpr std::size_t ahead = 8;
  constexpr std::size_t batch = 256;
  std::size_t added = 0;
  while (added < count) {
    std::size_t take = std::min(batch, count - added);
    auto first = static_cast<std::uint32_t>(ends_.size());
    std::uint32_t tags[batch];
    std::size_t held = 0;
    try {
      if (distinct_ + take >= none) return added;
      if (!slot_fits(slots_, distinct_ + take - 1))
        make_slots(slots_, std::max(distinct_ + take, distinct_ + distinct_ / 2 + 1));
      for (; held < take; ++held) {
        std::string_view name = names[added + held];
        if (names_.size() + name.size() > most_name_bytes || first + held == none) break;
        names_ += name;
        try {
          ends_.push_back(static_cast<std::uint32_t>(names_.size()));
        } catch (const std::bad_alloc&) {
          names_.resize(names_.size() - name.size());
          throw;
        }
        tags[held] = slot_tag(name_key_hash(name));
      }
    } catch (const std::bad_alloc&) {
      // What was held so far is placed; the rest is not.
    }
    for (std::size_t i = 0; i < held; ++i) {
      if (i + ahead < held) __builtin_prefetch(&slots_[first_slot(slots_, tags[i + ahead])]);
      replaced[added + i] = place(first + static_cast<std::uint32_t>(i), tags[i]);
    }
    added += held;
    if (held < take) return added;
  }
  return added;
}

std::uint32_t NameIndex::find(std::string_view name) const {
  if (slots_.empty()) return none;
  std::size_t at = find_slot(slots_, slot_tag(name_key_hash(name)),
                             [&](std::uint32_t id) { return same_key(this->name(id), name); });
  return slots_[at].id == empty_slot ? none : slots_[at].id;
}

std::size_t NameIndex::memory_bytes() const {
  return names_.capacity() + ends_.capacity() * sizeof(std::uint32_t) +
         slots_.capacity() * sizeof(Slot);
}

} // namespace qdv
