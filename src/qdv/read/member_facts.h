#pragma once

// What qdv diff compares of each member beside the name index that finds
// it: where its bytes lie, how many of them the file holds and the record's
// uninterpreted bytes, a fixed record a member by its number in the table,
// and whether a later member of its name took its place. The records come
// in blocks, so that growing never copies what is held and memory follows
// the records read, never the count a header claims; a block whose members
// all had their places taken is let go, so that one name stored over and
// over costs little more than its names.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "qdv/entry_table.h"

class MemberFacts {
public:
  static constexpr std::size_t uninterpreted_size = 16;
  struct Facts {
    std::uint32_t offset;
    std::uint32_t available; // at most the length
    unsigned char uninterpreted[uninterpreted_size];

    std::string_view uninterpreted_bytes() const {
      return {reinterpret_cast<const char*>(uninterpreted), uninterpreted_size};
    }
  };
  static_assert(sizeof(Facts) == 24, "a member's fixed cost");
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // The next member of the table, which takes the place of member
  // `replaced` (none when it is the first of its name). False, and nothing
  // held of it, when memory ran out.
  bool add(const qdv::Entry& entry, std::uint32_t replaced);

  // Member `index`'s facts; only a member that no later one replaced.
  const Facts& operator[](std::uint32_t index) const {
    return blocks_[index / block_size].facts[index % block_size];
  }
  // Whether no later member replaced member `index`.
  bool stands(std::uint32_t index) const {
    return !blocks_[index / block_size].replaced[index % block_size];
  }
  std::uint32_t count() const { return count_; }
  // Bytes held, for measuring what a member costs.
  std::size_t memory_bytes() const;

private:
  static constexpr std::size_t block_size = 4096;
  struct Block {
    std::unique_ptr<Facts[]> facts;
    std::size_t standing = 0; // members no later one replaced
    std::bitset<block_size> replaced;
  };
  std::vector<Block> blocks_;
  std::uint32_t count_ = 0;
};
