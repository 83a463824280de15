#include "qdv/kept_members.h"

namespace qdv {

void KeptMembers::keep(const Entry& entry) {
  // At most the length, which fits the 32-bit field.
  places_.push_back(
      {static_cast<std::uint32_t>(entry.available), entry.offset, entry.length, true});
}

void KeptMembers::skip() { places_.push_back({0, 0, 0, false}); }

MemberBytes KeptMembers::open(std::uint32_t index, std::uint32_t end, unsigned /*worker*/) {
  if (!kept(index)) return {};
  const Place& first = places_[index];
  std::uint32_t last = index;
  std::uint64_t length = first.length;
  // A member cut short in the archive goes alone, so that its copy comes up
  // short and it is named.
  if (whole(first)) {
    while (last + 1 < end && last + 1 < places_.size() && whole(places_[last + 1]) &&
           places_[last + 1].offset == first.offset + length) {
      ++last;
      length += places_[last].length;
    }
  }
  return {archive_.file, first.offset, length, last, true, false, 0};
}

} // namespace qdv
