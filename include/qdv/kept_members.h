#pragma once

// Members of an archive being rewritten that stay as they are stored, as a
// source of their bytes for the writer.

#include <cstdint>
#include <vector>

#include "qdv/archive.h"
#include "qdv/archive_writer.h"
#include "qdv/entry_table.h"

namespace qdv {

// For each member of a plan, the place in `archive` of a member kept from
// it, or none when the member comes from elsewhere. Members that lie end to
// end in the archive, whole, and follow each other in the plan are one
// range, which the writer copies with one call of the host's.
class KeptMembers : public MemberSource {
public:
  explicit KeptMembers(const ArchiveFile& archive) : archive_(archive) {}
  // The plan's next member is `entry`'s, kept; only its place is kept, so
  // the entry may go after the call.
  void keep(const Entry& entry);
  // The plan's next member comes from elsewhere.
  void skip();
  // Whether the plan's member `index` is kept from the archive.
  bool kept(std::uint32_t index) const { return index < places_.size() && places_[index].kept; }

  std::uint32_t range_last(std::uint32_t index) const override;
  // A member from elsewhere is not opened (host_error 0).
  MemberBytes open(std::uint32_t first, std::uint32_t last, unsigned worker) override;

private:
  struct Place {
    std::uint32_t available;
    std::uint32_t offset;
    std::uint32_t length;
    bool kept;
  };
  bool whole(const Place& place) const { return place.kept && place.available == place.length; }

  const ArchiveFile& archive_;
  std::vector<Place> places_;
};

} // namespace qdv
