/*
 * Holds a listing in compact form, sorts it and rebuilds each entry on request. Adding appends to
 * parallel stores: fixed records, one string of names and, if asked for, the uninterpreted bytes.
 * Sorting moves only the fixed records, which find their name by position and their bytes by the
 * order of adding.
 */
#include "read/sorted_members.h"

#include <algorithm>
#include <cstring>

#include "qdv/ascii_case.h"
#include "qdv/layout.h"

namespace {

// The length field takes four bytes; the uninterpreted ones follow it.
constexpr std::size_t uninterpreted_at = qdv::data_length_offset + 4;

unsigned char comparable(unsigned char byte) {
  return byte == '/' ? static_cast<unsigned char>('\\') : qdv::fold_ascii_case(byte);
}

} // namespace

void SortedMembers::add(const qdv::Entry& entry) {
  // The name's position is taken before the append below, and `held` before the member itself is
  // in.
  members_.push_back({names_.size(), static_cast<std::uint32_t>(entry.name_length), entry.index,
                      entry.offset, entry.length, static_cast<std::uint32_t>(members_.size())});
  names_.append(reinterpret_cast<const char*>(entry.name), entry.name_length);
  if (keep_uninterpreted_) {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), entry.record->bytes + uninterpreted_at, bytes.size());
    uninterpreted_.push_back(bytes);
  }
}

void SortedMembers::sort(Key key) {
  // Compares folded bytes, then lengths, then raw bytes, so only identical names tie. "A/b" and
  // "a\B" match folded and in length, and the raw "A" (0x41) puts the first ahead of "a" (0x61).
  // By the last step the lengths are equal, so `common` covers both names.
  auto by_name = [&](const Member& a, const Member& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(names_.data() + a.name_at);
    const auto* q = reinterpret_cast<const unsigned char*>(names_.data() + b.name_at);
    std::size_t common = std::min(a.name_length, b.name_length);
    for (std::size_t i = 0; i < common; ++i) {
      if (comparable(p[i]) != comparable(q[i])) return comparable(p[i]) < comparable(q[i]);
    }
    if (a.name_length != b.name_length) return a.name_length < b.name_length;
    return std::memcmp(p, q, common) < 0;
  };
  switch (key) {
    case Key::Name:
      std::stable_sort(members_.begin(), members_.end(), by_name);
      break;
    case Key::Size:
      std::stable_sort(members_.begin(), members_.end(),
                       [](const Member& a, const Member& b) { return a.length > b.length; });
      break;
    case Key::Offset:
      std::stable_sort(members_.begin(), members_.end(),
                       [](const Member& a, const Member& b) { return a.offset < b.offset; });
      break;
  }
}

qdv::Entry SortedMembers::at(std::size_t i, std::uint64_t file_length,
                             qdv::EntryRecord& record) const {
  const Member& member = members_[i];
  // The record is made with an empty name; the entry's name is pointed at the held string further
  // down, so it is valid only until the next add.
  record = qdv::make_entry_record("", 0, member.offset, member.length);
  if (keep_uninterpreted_) {
    // Indexed by `held`, not `i`: a member added third and sorted first has `i` 0 but its bytes at
    // 2.
    std::memcpy(record.bytes + uninterpreted_at, uninterpreted_[member.held].data(), 16);
  }
  qdv::Entry entry = qdv::describe_entry(record, member.index, file_length);
  entry.name = reinterpret_cast<const unsigned char*>(names_.data() + member.name_at);
  entry.name_length = member.name_length;
  return entry;
}
