#include "check/check_members.h"

#include <cstdint>
#include <vector>

#include "check/check_folders.h"
#include "check/check_names.h"
#include "check/check_overlaps.h"
#include "check/check_passes.h"
#include "check/name_digest.h"

namespace {

// A member's name hash, as the name comparisons group by it, in two halves
// so that the member takes 12 bytes.
struct Hashed {
  std::uint32_t high;
  std::uint32_t low;
  std::uint32_t index;
  std::uint64_t hash() const { return std::uint64_t{high} << 32 | low; }
};

// Bytes kept for each member: its name hash, then as a Hashed with room to
// sort it, and its span.
constexpr std::size_t bytes_a_member =
    2 * sizeof(Hashed) + sizeof(std::uint64_t) + sizeof(check::Span);

} // namespace

struct MemberComparisons::Kept {
  Kept(std::uint32_t count, std::size_t budget) : names(count, budget / 8) { spans.reserve(count); }
  check::NameDigest names;
  std::vector<check::Span> spans;
};

MemberComparisons::MemberComparisons(const qdv::ArchiveFile& archive,
                                     const qdv::TableLocation& table, std::size_t budget)
    : archive_(archive), table_(table), budget_(budget) {
  // The rest of the budget holds the folders, and the names of the
  // members found at fault.
  if (table.count >= 2 && std::uint64_t{table.count} * bytes_a_member <= budget / 4 * 3)
    kept_ = std::make_unique<Kept>(table.count, budget);
}

MemberComparisons::~MemberComparisons() = default;

void MemberComparisons::add(const qdv::Entry& entry) {
  if (!kept_) return;
  kept_->names.add(entry);
  if (entry.length > 0) {
    kept_->spans.push_back(
        {entry.offset, entry.length, entry.index, static_cast<std::uint32_t>(entry.name_length)});
  }
}

namespace {

// The members whose name hash another member shares, ascending.
std::vector<std::uint32_t> sharing_members(const std::vector<std::uint64_t>& hashes,
                                           FindingSink& sink) {
  std::vector<Hashed> names;
  names.reserve(hashes.size());
  for (std::uint32_t i = 0; i < hashes.size(); ++i)
    names.push_back(
        {static_cast<std::uint32_t>(hashes[i] >> 32), static_cast<std::uint32_t>(hashes[i]), i});
  auto by_hash = [](const Hashed& a, const Hashed& b) {
    return a.hash() != b.hash() ? a.hash() < b.hash() : a.index < b.index;
  };
  check::sort_spread(
      names, [](const Hashed& h) { return h.hash(); }, by_hash, sink);
  std::vector<std::uint32_t> sharing;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool shared = (i > 0 && names[i].hash() == names[i - 1].hash()) ||
                  (i + 1 < names.size() && names[i].hash() == names[i + 1].hash());
    if (shared) sharing.push_back(names[i].index);
  }
  std::vector<Hashed>().swap(names);
  check::sort_interruptibly(sharing.begin(), sharing.end(), std::less<>{}, sink);
  return sharing;
}

} // namespace

bool MemberComparisons::report(FindingSink& sink) {
  try {
    if (!kept_) {
      check::report_name_collisions(archive_, sink, check::NameCheck::StoredTwice, budget_);
      check::report_name_collisions(archive_, sink, check::NameCheck::SameFlatFile, budget_);
      check::report_files_in_folders_way(archive_, sink, budget_);
      check::report_overlaps(archive_, sink, budget_);
      return true;
    }
    std::vector<std::uint32_t> sharing = sharing_members(kept_->names.hashes(), sink);
    for (check::NameCheck check : {check::NameCheck::StoredTwice, check::NameCheck::SameFlatFile}) {
      // Names too many to hold go the way of a table too long to hold.
      if (!check::report_name_collisions_among(archive_, table_, sink, check, sharing, budget_ / 2))
        check::report_name_collisions(archive_, sink, check, budget_ / 2);
    }
    std::vector<std::uint32_t>().swap(sharing);
    bool folders_told = kept_->names.folders_held() && check::report_files_in_folders_way_from(
                                                           archive_, table_, sink, kept_->names);
    kept_->names = check::NameDigest(0, 0);
    if (!folders_told) check::report_files_in_folders_way(archive_, sink, budget_ / 2);
    check::report_overlaps_of(archive_, table_, sink, kept_->spans, budget_ / 2);
    kept_.reset();
  } catch (const check::TableUnreadable&) {
    return false;
  }
  return true;
}

bool compare_members(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget) {
  try {
    check::TableStream stream(archive, sink);
    MemberComparisons comparisons(archive, stream.location(), budget);
    for (qdv::Entry entry; stream.next(entry);)
      comparisons.add(entry);
    return comparisons.report(sink);
  } catch (const check::TableUnreadable&) {
    return false;
  }
}
