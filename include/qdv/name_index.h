#pragma once

// "The member a name means": of the members stored under one name, as
// every lookup compares names (A-Z folded, `/` and `\` one), the last in
// the table, which extraction leaves in the tree and which cat, diff and
// sum read. Built once, member by member in table order, growing with the
// members added, never with a count claimed: the names end to end, and
// 15 to 24 bytes a member beside them (4 for where its name ends, a slot of
// 8 at most three in four taken, and the room left from growing).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdv {

class NameIndex {
public:
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // Adds the next member of the table, stored as `name`; it is now the one
  // its name means. Returns its index, or none (nothing of it held) when
  // memory ran out or the names would pass 4 GiB. `replaced`, when given,
  // is set to the member it takes the place of, or none.
  std::uint32_t add(std::string_view name, std::uint32_t* replaced = nullptr);

  // Adds the next `count` members as add() adds each, `names[i]` stored
  // as the i-th, setting `replaced[i]`; their slots are asked of memory a
  // few members ahead, so that the waits overlap. Returns how many were
  // added: fewer when memory ran out, and nothing held of the rest.
  std::size_t add_many(const std::string_view* names, std::size_t count, std::uint32_t* replaced);

  // The member `name` means, or none.
  std::uint32_t find(std::string_view name) const;
  // Whether member `index` is the one its name means: no later member has
  // its name.
  bool is_meant(std::uint32_t index) const { return find(name(index)) == index; }

  std::uint32_t count() const { return static_cast<std::uint32_t>(ends_.size()); }
  // Member `index`'s stored name, exactly.
  std::string_view name(std::uint32_t index) const {
    std::uint32_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(names_).substr(start, ends_[index] - start);
  }
  // Bytes held: the names and the index.
  std::size_t memory_bytes() const;

private:
  struct Slot {
    std::uint32_t tag;
    std::uint32_t id;
  };
  // Takes member `index`, whose name is already held, into its slot.
  std::uint32_t place(std::uint32_t index, std::uint32_t tag);
  std::string names_;
  std::vector<std::uint32_t> ends_; // where each member's name ends in names_
  std::vector<Slot> slots_;
  std::size_t distinct_ = 0;
};

} // namespace qdv
