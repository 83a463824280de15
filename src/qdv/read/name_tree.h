#pragma once

// The stored names as the tree extraction writes: a directory for each
// level before a separator (`/` or `\`, the level's bytes as stored), with
// the bytes and members beneath it summed. Each directory costs its record
// and its path's level once; a member costs a small record of its own and
// its level's name only where its own line is wanted (list --tree).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NameTree {
public:
  static constexpr std::uint32_t root = 0;

  // What a directory holds, in `children`: a directory's id, or a member's
  // place with this bit set.
  static constexpr std::uint32_t member_bit = 0x80000000u;

  struct Directory {
    std::uint32_t parent = root;
    std::uint32_t depth = 0; // the root's 0, its levels' 1
    std::uint64_t name_at = 0;
    std::uint32_t name_length = 0;
    std::uint32_t first_offset = 0xFFFFFFFFu; // the least offset beneath
    std::uint64_t bytes = 0;                  // the lengths of the members beneath, summed
    std::uint64_t members = 0;                // the members beneath
    std::vector<std::uint32_t> children;      // in the order first met
  };

  // What list --tree shows of a directory or a member.
  struct Shown {
    bool directory;
    std::uint32_t depth;
    std::uint64_t bytes;
    std::string_view name;
  };

  // `keep_members`: a record for each member as well as each directory.
  // `deepest`: no directory deeper than this many levels is made; what
  // lies beneath counts to the deepest one above (du -d).
  explicit NameTree(bool keep_members, std::uint32_t deepest = 0xFFFFFFFFu);

  // One member, its name as shown (its levels split at either separator).
  void add(std::string_view name, std::uint32_t length, std::uint32_t offset);

  std::size_t directories() const { return directories_.size(); }
  const Directory& directory(std::uint32_t id) const { return directories_[id]; }
  // A child of a directory, as `children` holds it.
  Shown shown(std::uint32_t child) const;
  // The directory's levels joined by `/`, as a path beneath the tree; "."
  // for the root.
  std::string path(std::uint32_t id) const;

  enum class Order { FirstMet, Name, Size, Offset };
  // Sorts the children of every directory: by name (A-Z folded), by size
  // (largest first) or by the first offset beneath; ties stay as first met.
  void sort_children(Order order);

private:
  struct Member {
    std::uint64_t name_at;
    std::uint32_t name_length;
    std::uint32_t depth;
    std::uint32_t offset;
    std::uint32_t length;
  };

  std::string_view name_at(std::uint64_t at, std::uint32_t length) const {
    return {names_.data() + at, length};
  }
  std::uint32_t directory_beneath(std::uint32_t parent, std::string_view level);

  bool keep_members_;
  std::uint32_t deepest_;
  std::vector<Directory> directories_;
  std::vector<Member> members_;
  std::string names_;
  // A directory's id by its parent's id and its level's bytes.
  std::unordered_map<std::string, std::uint32_t> by_level_;
  std::string key_; // used again from level to level
};
