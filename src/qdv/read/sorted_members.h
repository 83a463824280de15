#pragma once

// The members of a listing held for sorting: for each, its place, offset
// and length in a fixed record and its name among the others' in one run of
// bytes, some 30 bytes a member where the table takes 280; the bytes a
// record leaves uninterpreted are kept only when asked for (--json).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qdv/entry_table.h"

class SortedMembers {
public:
  enum class Key { Name, Size, Offset };

  explicit SortedMembers(bool keep_uninterpreted) : keep_uninterpreted_(keep_uninterpreted) {}

  // Takes `entry`, whose name may be converted (--names).
  void add(const qdv::Entry& entry);
  // By name (A-Z folded, either separator alike, then by bytes), by size
  // (largest first) or by offset; ties stay in table order.
  void sort(Key key);

  std::size_t count() const { return members_.size(); }
  // The i-th member, as the table would have handed it out from a file of
  // `file_length` bytes; `record` holds the bytes it points into.
  qdv::Entry at(std::size_t i, std::uint64_t file_length, qdv::EntryRecord& record) const;

private:
  struct Member {
    std::uint64_t name_at;
    std::uint32_t name_length;
    std::uint32_t index;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t held; // the order it was added in
  };
  bool keep_uninterpreted_;
  std::vector<Member> members_;
  std::string names_;
  std::vector<std::array<unsigned char, 16>> uninterpreted_; // in the order added
};
