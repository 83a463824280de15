#include "qdv/name_index.h"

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

void NameIndex::reserve(std::uint32_t members) {
  ends_.reserve(members);
  if (slots_.size() * 3 / 4 < members) make_slots(slots_, members);
}

std::uint32_t NameIndex::add(std::string_view name) {
  auto index = static_cast<std::uint32_t>(ends_.size());
  if (names_.size() + name.size() > most_name_bytes || index == none) return none;
  names_ += name;
  ends_.push_back(static_cast<std::uint32_t>(names_.size()));
  if (!slot_fits(slots_, distinct_)) make_slots(slots_, 2 * distinct_ + 1);
  std::uint32_t tag = slot_tag(hash_name_key(name));
  std::size_t at =
      find_slot(slots_, tag, [&](std::uint32_t id) { return same_key(this->name(id), name); });
  if (slots_[at].id == empty_slot) ++distinct_;
  slots_[at] = {tag, index}; // a later member takes its name over
  return index;
}

std::uint32_t NameIndex::find(std::string_view name) const {
  if (slots_.empty()) return none;
  std::size_t at = find_slot(slots_, slot_tag(hash_name_key(name)),
                             [&](std::uint32_t id) { return same_key(this->name(id), name); });
  return slots_[at].id == empty_slot ? none : slots_[at].id;
}

std::size_t NameIndex::memory_bytes() const {
  return names_.capacity() + ends_.capacity() * sizeof(std::uint32_t) +
         slots_.capacity() * sizeof(Slot);
}

} // namespace qdv
