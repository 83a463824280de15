#pragma once

// The last member of each name in an archive's table (names compared as
// every lookup compares them: A-Z folded, either separator), which is the
// member extraction leaves, in table order. Held lean, since a table may
// hold millions: a member costs a fixed record, a few bytes of hash slot
// and its name's bytes, and memory grows with the members read, never with
// the count a header claims.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qdv/entry_table.h"

class LastMembers {
public:
  struct Member {
    std::string_view name; // stored bytes, of the last member of the name
    std::uint32_t offset = 0;
    std::uint32_t available = 0;    // at most the length
    std::string_view uninterpreted; // the record's bytes after the length
  };

  LastMembers() = default;
  LastMembers(const LastMembers&) = delete;
  LastMembers& operator=(const LastMembers&) = delete;

  // The next member in table order; one of a name already held takes its
  // place. False, and nothing held of it, when memory ran out.
  bool add(const qdv::Entry& entry);

  // Puts the members in table order, once the last has been added; false
  // when memory ran out.
  bool finish();

  // How many names are held, and the `place`th of their members in table
  // order (after finish()).
  std::size_t size() const { return held_; }
  Member at(std::size_t place) const;
  // The member of `name`; false when no member has it.
  bool find(std::string_view name, Member& member) const;

  // Bytes held, for measuring what a member costs.
  std::size_t memory_bytes() const;

private:
  static constexpr std::size_t uninterpreted_size = 16;
  struct Held {
    std::uint64_t name_at : 48; // into the name blocks: block * name_block_size + place
    std::uint64_t name_length : 16;
    std::uint32_t index; // in the table, of the last member of the name
    std::uint32_t offset;
    std::uint32_t available;
    std::uint32_t hash; // low half of the name's, to grow the slots without it
    unsigned char uninterpreted[uninterpreted_size];
  };
  static_assert(sizeof(Held) == 40, "a member's fixed cost");
  static constexpr std::size_t held_block_size = 4096;
  static constexpr std::size_t name_block_size = 1 << 20;

  Held& held(std::size_t number) {
    return held_blocks_[number / held_block_size][number % held_block_size];
  }
  const Held& held(std::size_t number) const {
    return held_blocks_[number / held_block_size][number % held_block_size];
  }
  std::string_view name_of(const Held& held) const;
  Member member_of(const Held& held) const;
  // The slot holding `name`, or the free one where it goes.
  std::size_t slot_of(std::uint64_t hash, std::string_view name) const;
  // Room for one more name: false when memory ran out.
  bool make_room(std::size_t name_length);
  void fill(Held& held, const qdv::Entry& entry);

  // Fixed blocks, so that growing never copies what is held.
  std::vector<std::unique_ptr<Held[]>> held_blocks_;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  std::size_t name_used_ = 0; // in the last name block
  std::size_t held_ = 0;
  // Open addressing over held numbers + 1 (0 for a free slot), at most two
  // in three taken.
  std::vector<std::uint32_t> slots_;
  // Held numbers in table order, made only once a name comes back and
  // takes its first member's place out of order.
  std::vector<std::uint32_t> order_;
  bool in_order_ = true;
};
