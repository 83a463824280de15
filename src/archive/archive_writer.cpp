/*
 * Plans an archive's layout in memory and rebuilds its header and records from that plan. add()
 * checks and hashes a name and refuses a duplicate, while keep() takes over an existing record
 * without those steps; both end in plan_member(), which assigns the next offset. Names and carried
 * tails lie end to end in shared strings, with members holding positions into them.
 */
#include "qdv/archive_writer.h"

#include <algorithm>
#include <cstring>

#include "common/name_hash.h"
#include "common/name_slots.h"
#include "qdv/name_pattern.h"
#include "qdv/output_name.h"

namespace qdv {
namespace {

// Has to agree with name_key_hash(): names equal here need equal hashes, or a duplicate would be
// missed.
bool same_key(std::string_view a, std::string_view b) {
  return name_equals(a, reinterpret_cast<const unsigned char*>(b.data()), b.size());
}

} // namespace

PlanRefusal check_stored_name(std::string_view name) {
  if (name.empty()) return PlanRefusal::EmptyName;
  if (name.size() > longest_stored_name) return PlanRefusal::NameTooLong;
  // The verdict alone: the levels split out would be made for nothing.
  std::size_t bad_level = 0;
  TreeVerdict verdict = tree_name_verdict(reinterpret_cast<const unsigned char*>(name.data()),
                                          name.size(), &bad_level);
  return verdict == TreeVerdict::Safe ? PlanRefusal::None : PlanRefusal::UnsafeName;
}

PlanRefusal ArchivePlan::add(std::string_view name, std::uint64_t length,
                             const EntryRecord* carried) {
  if (PlanRefusal refusal = check_stored_name(name); refusal != PlanRefusal::None) return refusal;
  return add_checked(name, length, carried);
}

PlanRefusal ArchivePlan::add_checked(std::string_view name, std::uint64_t length,
                                     const EntryRecord* carried) {
  return add_hashed(name, name_key_hash(name), length, carried);
}

// Expects a name already checked and the hash of that same name. The refusals come before any
// change, so a refused member leaves the plan as it was.
PlanRefusal ArchivePlan::add_hashed(std::string_view name, std::uint64_t key_hash,
                                    std::uint64_t length, const EntryRecord* carried) {
  if (length > largest_field_value) return PlanRefusal::MemberTooLarge;
  // Tests where the member starts, not where it ends: one member may reach past the limit, and the
  // next is then refused, even an empty one.
  if (next_offset_ > largest_field_value) return PlanRefusal::ArchiveTooLarge;
  std::uint32_t tag = slot_tag(key_hash);
  if (index_of(name, tag) != count()) return PlanRefusal::StoredTwice;
  // Comes before plan_member(), while count() is still the index the new member will get.
  index_member(tag, count());
  plan_member(name, static_cast<std::uint32_t>(length), carried);
  return PlanRefusal::None;
}

PlanRefusal ArchivePlan::keep(const EntryRecord& record) {
  // A name that fills its field, with no zero byte, is all 256 bytes: every
  // reader takes it so, and it is kept as it is.
  if (next_offset_ > largest_field_value) return PlanRefusal::ArchiveTooLarge;
  // Kept members are not entered in the index, so index_of() does not find them and two kept
  // records may share a name.
  plan_member(stored_name(record), entry_data_length(record), &record);
  return PlanRefusal::None;
}

void ArchivePlan::plan_member(std::string_view name, std::uint32_t length,
                              const EntryRecord* carried) {
  std::uint32_t carried_at = none_carried;
  if (carried != nullptr) {
    Carried kept{};
    std::memcpy(kept.extra, carried->bytes + extra_offset, sizeof kept.extra);
    // The bytes after the name's zero belong with that name; a new name
    // starts from a clean field. Only up to the last that is not zero.
    std::size_t carried_length = entry_name_length(*carried);
    if (stored_name(*carried) == name) {
      // With a 5-byte name and the last nonzero byte at position 9, end stops at 10 and the tail
      // is the 5 bytes from 5 to 9, the name's zero included. If only zeros follow the name, the
      // tail is empty.
      std::size_t end = name_field_size;
      while (end > carried_length && carried->bytes[end - 1] == 0)
        --end;
      kept.tail_at = static_cast<std::uint32_t>(tails_.size());
      kept.tail_length = static_cast<std::uint32_t>(end - carried_length);
      tails_.append(reinterpret_cast<const char*>(carried->bytes) + carried_length,
                    kept.tail_length);
    }
    // Most records carry nothing but zeros, which cost nothing to keep.
    static constexpr unsigned char zeros[sizeof kept.extra] = {};
    if (kept.tail_length != 0 || std::memcmp(kept.extra, zeros, sizeof zeros) != 0) {
      carried_at = static_cast<std::uint32_t>(carried_.size());
      carried_.push_back(kept);
    }
  }
  // Both positions are read before they advance below: with 10 bytes of names held, a 5-byte name
  // starts at 10 and the next one at 15.
  members_.push_back({static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(next_offset_), length, carried_at});
  names_ += name;
  next_offset_ += length;
}

void ArchivePlan::index_member(std::uint32_t tag, std::uint32_t member) {
  // The size asked for doubles with the members indexed: 64 at first, 200 when 100 are held.
  if (!slot_fits(slots_, indexed_))
    make_slots(slots_, std::max<std::size_t>(64, 2 * std::size_t{indexed_}));
  // add_hashed() has already found the name absent, so nothing is compared and the search runs on
  // to a free slot.
  std::size_t at = find_slot(slots_, tag, [](std::uint32_t) { return false; });
  slots_[at] = {tag, member};
  ++indexed_;
}

std::uint32_t ArchivePlan::index_of(std::string_view name) const {
  return index_of(name, slot_tag(name_key_hash(name)));
}

std::uint32_t ArchivePlan::index_of(std::string_view name, std::uint32_t tag) const {
  if (slots_.empty()) return count();
  std::size_t at =
      find_slot(slots_, tag, [&](std::uint32_t id) { return same_key(this->name(id), name); });
  return slots_[at].id == empty_slot ? count() : slots_[at].id;
}

std::string_view ArchivePlan::name(std::uint32_t index) const {
  const Member& member = members_[index];
  return std::string_view(names_).substr(member.name_at, member.name_length);
}

ArchiveHeader ArchivePlan::header() const {
  ArchiveHeader header = header_;
  // Counts the members planned so far, so a header made before the last one is added would be out
  // of date.
  write_le32(header.bytes + entry_count_offset, count());
  return header;
}

EntryRecord ArchivePlan::record(std::uint32_t index) const {
  const Member& member = members_[index];
  std::string_view stored = name(index);
  EntryRecord record =
      make_entry_record(stored.data(), stored.size(), member.offset, member.length);
  // Only a kept name fills the field; make_entry_record() leaves room for a zero.
  if (stored.size() > longest_stored_name) std::memcpy(record.bytes, stored.data(), stored.size());
  if (member.carried_at != none_carried) {
    const Carried& kept = carried_[member.carried_at];
    std::memcpy(record.bytes + extra_offset, kept.extra, sizeof kept.extra);
    // The tail goes back right after the name, where it came from: one is stored only when the
    // name is unchanged. A renamed member has tail_length 0 and gets just its extra bytes.
    std::memcpy(record.bytes + stored.size(), tails_.data() + kept.tail_at, kept.tail_length);
  }
  return record;
}

} // namespace qdv
