#include "member_facts.h"

#include <cstring>
#include <new>

#include "uninterpreted.h"

bool MemberFacts::add(const qdv::Entry& entry, std::uint32_t replaced) {
  if (count_ == none) return false;
  if (count_ % block_size == 0) {
    try {
      blocks_.emplace_back();
    } catch (const std::bad_alloc&) {
      return false;
    }
    blocks_.back().facts.reset(new (std::nothrow) Facts[block_size]);
    if (!blocks_.back().facts) {
      blocks_.pop_back();
      return false;
    }
  }
  Block& block = blocks_.back();
  Facts& facts = block.facts[count_ % block_size];
  facts.offset = entry.offset;
  facts.available = static_cast<std::uint32_t>(entry.available);
  std::string_view uninterpreted = record_uninterpreted(*entry.record);
  std::memcpy(facts.uninterpreted, uninterpreted.data(), uninterpreted_size);
  ++block.standing;
  ++count_;
  // The block of the member replaced holds this one's too when it is the
  // last block, so only an earlier block is ever let go.
  if (replaced != none) {
    Block& earlier = blocks_[replaced / block_size];
    earlier.replaced.set(replaced % block_size);
    if (--earlier.standing == 0) earlier.facts.reset();
  }
  return true;
}

std::size_t MemberFacts::memory_bytes() const {
  std::size_t bytes = blocks_.capacity() * sizeof(Block);
  for (const Block& block : blocks_) {
    if (block.facts) bytes += block_size * sizeof(Facts);
  }
  return bytes;
}
