#include "qdv/name_index.h"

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
  auto index = static_cast<std::uint32_t>(ends_.size());
  if (names_.size() + name.size() > most_name_bytes || index == none) return none;
  // Memory grows with the members added, never with a count claimed
  // ahead; when it runs out, nothing of the member is held.
  try {
    // Half as many again at a time, so that the room left from growing
    // stays small beside the names.
    if (!slot_fits(slots_, distinct_)) make_slots(slots_, distinct_ + distinct_ / 2 + 1);
    names_ += name;
    try {
      ends_.push_back(static_cast<std::uint32_t>(names_.size()));
    } catch (const std::bad_alloc&) {
      names_.resize(names_.size() - name.size());
      throw;
    }
  } catch (const std::bad_alloc&) {
    return none;
  }
  std::uint32_t tag = slot_tag(name_key_hash(name));
  std::size_t at =
      find_slot(slots_, tag, [&](std::uint32_t id) { return same_key(this->name(id), name); });
  if (slots_[at].id == empty_slot) ++distinct_;
  if (replaced != nullptr) *replaced = slots_[at].id == empty_slot ? none : slots_[at].id;
  slots_[at] = {tag, index}; // a later member takes its name over
  return index;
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
