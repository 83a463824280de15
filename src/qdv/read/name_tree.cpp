/*
 * Builds the tree one name at a time and answers questions about it by number. Adding a name walks
 * its levels down from the root, finding or making each directory and counting the member into it.
 * Records refer to one another by index and to their names by position in one shared string, so
 * both may move as they grow. Views handed out point into that string and last only until the next
 * add.
 */
#include "read/name_tree.h"

#include <algorithm>

#include "qdv/ascii_case.h"

NameTree::NameTree(bool keep_members, std::uint32_t deepest)
    : keep_members_(keep_members), deepest_(deepest) {
  // The root takes index 0, the value of `root`; every upward walk ends there.
  directories_.emplace_back();
}

std::uint32_t NameTree::directory_beneath(std::uint32_t parent, std::string_view level) {
  // The parent's four raw bytes come first, so the same level under two parents has two keys: "b"
  // beneath 1 is not "b" beneath 2.
  key_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
  key_.append(level);
  auto found = by_level_.find(key_);
  if (found != by_level_.end()) return found->second;
  Directory directory;
  directory.parent = parent;
  directory.depth = directories_[parent].depth + 1;
  directory.name_at = names_.size();
  directory.name_length = static_cast<std::uint32_t>(level.size());
  names_.append(level);
  auto id = static_cast<std::uint32_t>(directories_.size());
  directories_.push_back(std::move(directory));
  // The parent is looked up only now, as the push_back above may have moved every directory.
  directories_[parent].children.push_back(id);
  by_level_.emplace(key_, id);
  return id;
}

void NameTree::add(std::string_view name, std::uint32_t length, std::uint32_t offset) {
  auto count = [&](std::uint32_t id) {
    Directory& directory = directories_[id];
    directory.bytes += length;
    ++directory.members;
    directory.first_offset = std::min(directory.first_offset, offset);
  };
  std::uint32_t at = root;
  count(root);
  std::size_t start = 0;
  for (std::size_t end = name.find_first_of("/\\"); end != std::string_view::npos;
       start = end + 1, end = name.find_first_of("/\\", start)) {
    // The member is already counted here, so stopping loses nothing from the sums. With `deepest_`
    // 1, "a/b/c" counts to the root and to "a", and neither "b" nor a record for "c" is made.
    if (directories_[at].depth >= deepest_) return;
    at = directory_beneath(at, name.substr(start, end - start));
    count(at);
  }
  if (!keep_members_) return;
  std::string_view level = name.substr(start);
  // Both sizes are read before the push and the append below, so they are the places the new
  // member and its name will take.
  directories_[at].children.push_back(static_cast<std::uint32_t>(members_.size()) | member_bit);
  members_.push_back({names_.size(), static_cast<std::uint32_t>(level.size()),
                      directories_[at].depth + 1, offset, length});
  names_.append(level);
}

NameTree::Shown NameTree::shown(std::uint32_t child) const {
  if ((child & member_bit) != 0) {
    const Member& member = members_[child & ~member_bit];
    return {false, member.depth, member.length, name_at(member.name_at, member.name_length)};
  }
  const Directory& directory = directories_[child];
  return {true, directory.depth, directory.bytes,
          name_at(directory.name_at, directory.name_length)};
}

std::string NameTree::path(std::uint32_t id) const {
  if (id == root) return ".";
  std::vector<std::uint32_t> levels;
  for (std::uint32_t at = id; at != root; at = directories_[at].parent)
    levels.push_back(at);
  // The climb met the deepest level first, so the levels are joined in reverse.
  std::string text;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!text.empty()) text += '/';
    text += name_at(directories_[*level].name_at, directories_[*level].name_length);
  }
  return text;
}

void NameTree::sort_children(Order order) {
  auto first_offset = [&](std::uint32_t child) {
    return (child & member_bit) != 0 ? members_[child & ~member_bit].offset
                                     : directories_[child].first_offset;
  };
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    switch (order) {
      case Order::Name: {
        std::string_view p = shown(a).name;
        std::string_view q = shown(b).name;
        for (std::size_t i = 0; i < p.size() && i < q.size(); ++i) {
          unsigned char c = qdv::fold_ascii_case(static_cast<unsigned char>(p[i]));
          unsigned char d = qdv::fold_ascii_case(static_cast<unsigned char>(q[i]));
          if (c != d) return c < d;
        }
        return p.size() < q.size();
      }
      case Order::Size:
        return shown(a).bytes > shown(b).bytes;
      case Order::Offset:
        return first_offset(a) < first_offset(b);
      case Order::FirstMet:
        break;
    }
    return false;
  };
  // Leaves the children as they stand; it does not undo an earlier sort.
  if (order == Order::FirstMet) return;
  for (Directory& directory : directories_)
    std::stable_sort(directory.children.begin(), directory.children.end(), before);
}
