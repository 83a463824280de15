#pragma once

// What the name comparisons of qdv check keep of one read of the table: a
// hash of every member's name, and each folder a name needs, with the
// first member beneath it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qdv/ascii_case.h"
#include "qdv/entry_table.h"

namespace check {

// What a folder is compared as, as Windows compares: A-Z folded, either
// separator a backslash.
inline unsigned char folder_byte(unsigned char byte) {
  return byte == '/' ? '\\' : qdv::fold_ascii_case(byte);
}

// Each member's hash is one of its name with A-Z folded and both separators
// and the underscore one byte: two names alike folded, alike flattened or
// alike as folders have the same, so that members of no other's hash need
// no second look. A folder is a name's bytes up to a
// separator within it; its hash is the same hash of those bytes. Folders
// are told apart by hash and length alone as the table is read, the bytes
// of the first kept; a file is matched to a folder by those bytes, never
// by a hash alone, and a file of a folder's hash and length but other
// bytes leaves the answer to a slower look (folders alike but for `_`
// share one entry).
class NameDigest {
public:
  // Room for `count` members' hashes, and folders in at most `limit` bytes.
  NameDigest(std::uint32_t count, std::size_t limit);
  // The next member in table order.
  void add(const qdv::Entry& entry);
  // False once the folders took more than the limit (the hashes are all
  // kept, the folders none).
  bool folders_held() const { return held_; }

  // Each member's hash, in table order.
  const std::vector<std::uint64_t>& hashes() const { return hashes_; }
  // Whether some folder has `hash`.
  bool may_be_folder(std::uint64_t hash) const;
  // The first member beneath the folder of `name`'s bytes, compared as
  // folders are, whose hash is `hash`; none when no member needs it, and
  // unknown when a folder of that hash and length was first met spelled
  // otherwise, so that members beneath it may be beneath another.
  static constexpr std::uint32_t none = 0xFFFFFFFFu;
  static constexpr std::uint32_t unknown = 0xFFFFFFFEu;
  std::uint32_t first_beneath(std::uint64_t hash, const unsigned char* name,
                              std::size_t length) const;
  // Lets go of the folders, for a caller done with them.
  void drop_folders();

private:
  struct Folder {
    std::uint64_t hash;
    std::uint32_t at; // in bytes_
    std::uint32_t length;
    std::uint32_t first;
  };
  void note(std::uint64_t hash, const unsigned char* name, std::size_t length, std::uint32_t index);
  // The folder of `hash` and `length`, or null.
  const Folder* find(std::uint64_t hash, std::size_t length) const;
  std::size_t used() const;

  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> slots_; // 1 + the folder, or 0; open addressing
  std::vector<Folder> folders_;
  std::string bytes_; // the folders' names as first stored
  std::size_t limit_;
  bool held_ = true;
};

} // namespace check
