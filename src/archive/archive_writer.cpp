#include "qdv/archive_writer.h"

#include <algorithm>
#include <cstring>

#include "common/name_hash.h"
#include "qdv/ascii_case.h"
#include "qdv/output_name.h"

namespace qdv {
namespace {

// hash_name() of the name with A-Z folded, and equality so, without a
// folded copy of either: planning looks up every name added.
std::uint64_t folded_hash(std::string_view name) {
  return hash_name(name, [](unsigned char byte) { return fold_ascii_case(byte); });
}

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii_case(static_cast<unsigned char>(a[i])) !=
        fold_ascii_case(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

} // namespace

PlanRefusal check_stored_name(std::string_view name) {
  if (name.empty()) return PlanRefusal::EmptyName;
  if (name.size() > longest_stored_name) return PlanRefusal::NameTooLong;
  TreePath tree = split_tree_name(reinterpret_cast<const unsigned char*>(name.data()), name.size());
  return tree.verdict == TreeVerdict::Safe ? PlanRefusal::None : PlanRefusal::UnsafeName;
}

PlanRefusal ArchivePlan::add(std::string_view name, std::uint64_t length,
                             const EntryRecord* carried) {
  if (PlanRefusal refusal = check_stored_name(name); refusal != PlanRefusal::None) return refusal;
  if (length > largest_field_value) return PlanRefusal::MemberTooLarge;
  if (next_offset_ > largest_field_value) return PlanRefusal::ArchiveTooLarge;
  if (index_of(name) != count()) return PlanRefusal::StoredTwice;
  index_member(static_cast<std::uint32_t>(folded_hash(name)), count());
  plan_member(name, static_cast<std::uint32_t>(length), carried);
  return PlanRefusal::None;
}

PlanRefusal ArchivePlan::keep(const EntryRecord& record) {
  // A name that fills its field, with no zero byte, is all 256 bytes: every
  // reader takes it so, and it is kept as it is.
  std::size_t name_length = entry_name_length(record);
  if (next_offset_ > largest_field_value) return PlanRefusal::ArchiveTooLarge;
  plan_member(std::string_view(reinterpret_cast<const char*>(entry_name(record)), name_length),
              entry_data_length(record), &record);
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
    if (std::string_view(reinterpret_cast<const char*>(entry_name(*carried)), carried_length) ==
        name) {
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
  members_.push_back({static_cast<std::uint32_t>(names_.size()),
                      static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(next_offset_), length, carried_at});
  names_ += name;
  next_offset_ += length;
}

void ArchivePlan::index_member(std::uint32_t hash, std::uint32_t member) {
  if (2 * (std::size_t{indexed_} + 1) > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{0, 0});
    indexed_ = 0;
    for (const Slot& slot : old) {
      if (slot.member != 0) index_member(slot.hash, slot.member - 1);
    }
  }
  std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].member != 0)
    at = (at + 1) & mask;
  slots_[at] = {hash, member + 1};
  ++indexed_;
}

std::uint32_t ArchivePlan::index_of(std::string_view name) const {
  if (slots_.empty()) return count();
  auto hash = static_cast<std::uint32_t>(folded_hash(name));
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask; slots_[at].member != 0; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.hash == hash && same_folded(this->name(slot.member - 1), name)) return slot.member - 1;
  }
  return count();
}

std::string_view ArchivePlan::name(std::uint32_t index) const {
  const Member& member = members_[index];
  return std::string_view(names_).substr(member.name_at, member.name_length);
}

ArchiveHeader ArchivePlan::header() const {
  ArchiveHeader header = header_;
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
    std::memcpy(record.bytes + stored.size(), tails_.data() + kept.tail_at, kept.tail_length);
  }
  return record;
}

} // namespace qdv
