/*
 * Hashes each name a word at a time and, at each separator, finishes a copy of the running state,
 * so that one pass gives the member's hash and those of its folders. Folders sit in an array,
 * found through a table of slots by hash. Once they outgrow the limit they are dropped for good,
 * and only member hashes are still gathered.
 */
#include "check/name_digest.h"

#include <algorithm>
#include <cstring>

#include "check/name_words.h"

namespace check {
namespace {

// Names are hashed eight bytes at a time, each word mapped as a whole.
std::uint64_t take(std::uint64_t state, std::uint64_t word) {
  return (state ^ word) * 0x9e3779b97f4a7c15ull;
}

// The hash of `length` bytes: the whole words in `state`, then the rest.
std::uint64_t finish(std::uint64_t state, std::uint64_t rest, std::size_t length) {
  // The length keeps names apart that the zero padding of the last word would make alike.
  std::uint64_t hash = take(state, rest) ^ length;
  hash = (hash ^ (hash >> 33)) * 0xff51afd7ed558ccdull;
  hash = (hash ^ (hash >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return hash ^ (hash >> 33);
}

// Stricter than the hash, which takes `a_b` and `a\b` for the same.
bool same_as_folders(const unsigned char* a, const unsigned char* b, std::size_t length) {
  // Most names of one folder spell it alike.
  if (std::memcmp(a, b, length) == 0) return true;
  for (std::size_t i = 0; i < length; ++i) {
    if (folder_byte(a[i]) != folder_byte(b[i])) return false;
  }
  return true;
}

} // namespace

NameDigest::NameDigest(std::uint32_t count, std::size_t limit) : limit_(limit) {
  hashes_.reserve(count);
  // The number of slots stays a power of two, as the masks below need.
  slots_.assign(64, 0);
}

std::size_t NameDigest::used() const {
  return slots_.capacity() * sizeof(std::uint32_t) + folders_.capacity() * sizeof(Folder) +
         bytes_.capacity();
}

void NameDigest::add(const qdv::Entry& entry) {
  std::uint64_t state = 0;
  std::uint64_t rest = 0;
  bool within = words::in_record(entry.name, entry.record);
  for (std::size_t at = 0; at < entry.name_length; at += 8) {
    std::size_t count = std::min<std::size_t>(8, entry.name_length - at);
    std::uint64_t word =
        within ? words::load_within(entry.name + at, count) : words::load(entry.name + at, count);
    // Marked before the replacement, after which a separator can't be told from an underscore.
    std::uint64_t seps = words::equal(word, '\\') | words::equal(word, '/');
    word = words::replaced(words::folded(word), seps, '_');
    // The name up to each separator within it is a folder.
    for (; seps != 0 && held_; seps &= seps - 1) {
      // For `ab\c` the mark is at byte 2, and `ab` is finished with length 2, just as a member
      // named `ab` would be. A separator at byte 8 leaves a rest of 0, again as for an 8-byte
      // name. A leading separator makes no folder.
      std::size_t end = at + words::first_marked(seps);
      if (end > 0) {
        note(finish(state, word & words::below(end - at), end), entry.name, end, entry.index);
      }
    }
    if (count == 8) {
      state = take(state, word);
    } else {
      rest = word;
    }
  }
  hashes_.push_back(finish(state, rest, entry.name_length));
}

bool NameDigest::may_be_folder(std::uint64_t hash) const {
  std::size_t mask = slots_.size() - 1;
  // Ends because an empty slot is always left: note() keeps at least half of them empty.
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (folders_[slots_[slot] - 1].hash == hash) return true;
  }
  return false;
}

const NameDigest::Folder* NameDigest::find(std::uint64_t hash, std::size_t length) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Folder& folder = folders_[slots_[slot] - 1];
    if (folder.hash == hash && folder.length == length) return &folder;
  }
  return nullptr;
}

std::uint32_t NameDigest::first_beneath(std::uint64_t hash, const unsigned char* name,
                                        std::size_t length) const {
  const Folder* folder = find(hash, length);
  if (folder == nullptr) return none;
  if (!same_as_folders(reinterpret_cast<const unsigned char*>(bytes_.data()) + folder->at, name,
                       length))
    return unknown;
  return folder->first;
}

void NameDigest::drop_folders() {
  // Swapped, not cleared, to give the memory back. The one empty slot set below lets lookups still
  // run and find nothing.
  std::vector<std::uint32_t>().swap(slots_);
  std::vector<Folder>().swap(folders_);
  std::string().swap(bytes_);
  slots_.assign(1, 0);
}

void NameDigest::note(std::uint64_t hash, const unsigned char* name, std::size_t length,
                      std::uint32_t index) {
  // Met before, or one of its hash and length was: it keeps its first
  // member, and its bytes are compared when a file is matched to it.
  if (find(hash, length) != nullptr) return;
  // With 64 slots, the 33rd folder doubles them to 128, and each folder is placed anew because the
  // mask has changed.
  if ((folders_.size() + 1) * 2 > slots_.size()) {
    std::vector<std::uint32_t> wider(slots_.size() * 2, 0);
    std::size_t mask = wider.size() - 1;
    for (std::uint32_t f = 0; f < folders_.size(); ++f) {
      std::size_t slot = folders_[f].hash & mask;
      while (wider[slot] != 0)
        slot = (slot + 1) & mask;
      wider[slot] = f + 1;
    }
    slots_.swap(wider);
  }
  folders_.push_back(
      {hash, static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(length), index});
  bytes_.append(reinterpret_cast<const char*>(name), length);
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0)
    slot = (slot + 1) & mask;
  // The size after the append is the folder's index plus 1, so 0 still means empty.
  slots_[slot] = static_cast<std::uint32_t>(folders_.size());
  if (used() > limit_) {
    held_ = false;
    drop_folders();
  }
}

} // namespace check
