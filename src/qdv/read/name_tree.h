#pragma once

// The stored names as the tree extraction writes: a directory for each
// level before a separator (`/` or `\`, the level's bytes as stored), with
// the bytes and members beneath it summed. Memory goes to each directory
// once, and to each member only where its own line is wanted (list --tree).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class NameTree {
public:
  static constexpr std::uint32_t root = 0;

  struct Node {
    std::uint32_t parent = root;
    std::uint32_t depth = 0;   // the root's 0, its levels' 1
    std::uint64_t name_at = 0; // in the tree's bytes of level names
    std::uint32_t name_length = 0;
    bool directory = true;
    std::uint64_t bytes = 0;   // the lengths of the members beneath, summed
    std::uint64_t members = 0; // the members beneath
    std::uint32_t first_offset = 0xFFFFFFFFu;
    std::vector<std::uint32_t> children; // in the order first met
  };

  // `keep_members`: a node for each member as well as each directory.
  // `deepest`: no directory deeper than this many levels is made; what
  // lies beneath counts to the deepest one above (du -d).
  explicit NameTree(bool keep_members, std::uint32_t deepest = 0xFFFFFFFFu);

  // One member, its name as shown (its levels split at either separator).
  void add(std::string_view name, std::uint32_t length, std::uint32_t offset);

  const Node& node(std::uint32_t id) const { return nodes_[id]; }
  std::size_t size() const { return nodes_.size(); }
  std::string_view name(std::uint32_t id) const {
    return {names_.data() + nodes_[id].name_at, nodes_[id].name_length};
  }
  // The directory's levels joined by `/`, as a path beneath the tree; "."
  // for the root.
  std::string path(std::uint32_t id) const;

  enum class Order { FirstMet, Name, Size, Offset };
  // Sorts the children of every node: by name (A-Z folded), by size
  // (largest first) or by the first offset beneath; ties stay as first met.
  void sort_children(Order order);

private:
  std::uint32_t make_node(std::uint32_t parent, std::string_view level, bool directory);
  std::uint32_t directory_beneath(std::uint32_t parent, std::string_view level);

  bool keep_members_;
  std::uint32_t deepest_;
  std::vector<Node> nodes_;
  std::string names_;
  // A directory's id by its parent's id and its level's bytes.
  std::unordered_map<std::string, std::uint32_t> directories_;
  std::string key_; // used again from level to level
};
