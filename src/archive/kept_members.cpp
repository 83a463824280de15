#include "qdv/kept_members.h"

namespace qdv {

void KeptMembers::keep(const Entry& entry) {
  // At most the length, which fits the 32-bit field.
  places_.push_back(
      {static_cast<std::uint32_t>(entry.available), entry.offset, entry.length, true});
}

void KeptMembers::skip() { places_.push_back({0, 0, 0, false}); }

std::uint32_t KeptMembers::range_last(std::uint32_t index) const {
  // A member cut short in the archive goes alone, so that its copy comes up
  // short and it is named.
  if (!kept(index) || !whole(places_[index])) return index;
  std::uint32_t last = index;
  while (last + 1 < places_.size() && whole(places_[last + 1]) &&
         places_[last + 1].offset == std::uint64_t{places_[last].offset} + places_[last].length)
    ++last;
  return last;
}

MemberBytes KeptMembers::open(std::uint32_t first, std::uint32_t last, unsigned /*worker*/) {
  if (!kept(first) || !kept(last)) return {};
  std::uint64_t length =
      std::uint64_t{places_[last].offset} + places_[last].length - places_[first].offset;
  return {archive_.file, places_[first].offset, length, true, false, 0};
}

} // namespace qdv
