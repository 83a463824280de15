#include "read/name_tree.h"

#include <algorithm>
#include <cstring>

#include "qdv/ascii_case.h"

NameTree::NameTree(bool keep_members, std::uint32_t deepest)
    : keep_members_(keep_members), deepest_(deepest) {
  nodes_.emplace_back();
}

std::uint32_t NameTree::make_node(std::uint32_t parent, std::string_view level, bool directory) {
  Node node;
  node.parent = parent;
  node.depth = nodes_[parent].depth + 1;
  node.name_at = names_.size();
  node.name_length = static_cast<std::uint32_t>(level.size());
  node.directory = directory;
  names_.append(level);
  auto id = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(std::move(node));
  nodes_[parent].children.push_back(id);
  return id;
}

std::uint32_t NameTree::directory_beneath(std::uint32_t parent, std::string_view level) {
  key_.assign(reinterpret_cast<const char*>(&parent), sizeof parent);
  key_.append(level);
  auto found = directories_.find(key_);
  if (found != directories_.end()) return found->second;
  std::uint32_t id = make_node(parent, level, true);
  directories_.emplace(key_, id);
  return id;
}

void NameTree::add(std::string_view name, std::uint32_t length, std::uint32_t offset) {
  std::uint32_t at = root;
  auto count = [&](std::uint32_t id) {
    Node& node = nodes_[id];
    node.bytes += length;
    ++node.members;
    node.first_offset = std::min(node.first_offset, offset);
  };
  count(root);
  std::size_t start = 0;
  for (std::size_t end = name.find_first_of("/\\"); end != std::string_view::npos;
       start = end + 1, end = name.find_first_of("/\\", start)) {
    if (nodes_[at].depth >= deepest_) return;
    at = directory_beneath(at, name.substr(start, end - start));
    count(at);
  }
  if (keep_members_) count(make_node(at, name.substr(start), false));
}

std::string NameTree::path(std::uint32_t id) const {
  if (id == root) return ".";
  std::vector<std::uint32_t> levels;
  for (std::uint32_t at = id; at != root; at = nodes_[at].parent)
    levels.push_back(at);
  std::string text;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!text.empty()) text += '/';
    text += name(*level);
  }
  return text;
}

void NameTree::sort_children(Order order) {
  if (order == Order::FirstMet) return;
  auto before = [&](std::uint32_t a, std::uint32_t b) {
    const Node& x = nodes_[a];
    const Node& y = nodes_[b];
    switch (order) {
      case Order::Name: {
        std::string_view p = name(a);
        std::string_view q = name(b);
        for (std::size_t i = 0; i < p.size() && i < q.size(); ++i) {
          unsigned char c = qdv::fold_ascii_case(static_cast<unsigned char>(p[i]));
          unsigned char d = qdv::fold_ascii_case(static_cast<unsigned char>(q[i]));
          if (c != d) return c < d;
        }
        return p.size() < q.size();
      }
      case Order::Size:
        return x.bytes > y.bytes;
      case Order::Offset:
        return x.first_offset < y.first_offset;
      case Order::FirstMet:
        break;
    }
    return false;
  };
  for (Node& node : nodes_)
    std::stable_sort(node.children.begin(), node.children.end(), before);
}
