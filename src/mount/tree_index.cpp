#include "mount/tree_index.h"

#include <limits>
#include <new>

#include "qdv/ascii_case.h"

namespace qdv::mount {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

constexpr std::size_t most_names_bytes = std::numeric_limits<std::uint32_t>::max();

} // namespace

std::uint64_t TreeIndex::hash(std::uint32_t parent, std::string_view name) const {
  // FNV-1a over the parent and the name, folded when lookups fold.
  std::uint64_t value = 0xcbf29ce484222325ull ^ parent;
  value *= 0x100000001b3ull;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (fold_case_) byte = fold_ascii_case(byte);
    value = (value ^ byte) * 0x100000001b3ull;
  }
  return value ^ (value >> 29);
}

bool TreeIndex::same_name(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  if (!fold_case_) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii_case(static_cast<unsigned char>(a[i])) !=
        fold_ascii_case(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::uint32_t TreeIndex::find(std::uint32_t parent, std::string_view name) const {
  if (buckets_.empty()) return no_node;
  std::uint32_t at = buckets_[hash(parent, name) & (buckets_.size() - 1)];
  while (at != no_node) {
    const Node& candidate = nodes_[at];
    if (candidate.parent == parent && same_name(this->name(candidate), name)) return at;
    at = candidate.next_in_bucket;
  }
  return no_node;
}

void TreeIndex::grow_buckets() {
  std::size_t count = buckets_.empty() ? 1024 : buckets_.size() * 2;
  buckets_.assign(count, no_node);
  // The root is in no directory, so never in a bucket.
  for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
    std::uint32_t& head = buckets_[hash(nodes_[i].parent, name(nodes_[i])) & (count - 1)];
    nodes_[i].next_in_bucket = head;
    head = i;
  }
}

std::uint32_t TreeIndex::add(std::uint32_t parent, std::string_view name, NodeKind kind) {
  if (nodes_.size() >= buckets_.size()) grow_buckets();
  if (names_.size() + name.size() > most_names_bytes || nodes_.size() >= no_node)
    throw std::bad_alloc();
  Node node;
  node.parent = parent;
  node.name_at = static_cast<std::uint32_t>(names_.size());
  node.name_length = static_cast<std::uint16_t>(name.size());
  node.kind = kind;
  names_.insert(names_.end(), name.begin(), name.end());
  auto index = static_cast<std::uint32_t>(nodes_.size());
  std::uint32_t& head = buckets_[hash(parent, name) & (buckets_.size() - 1)];
  node.next_in_bucket = head;
  head = index;
  nodes_.push_back(node);
  if (kind == NodeKind::Directory) ++nodes_[parent].subdirectories;
  return index;
}

void TreeIndex::add_member(const Entry& entry, IndexNotes& notes) {
  std::size_t bad_level = 0;
  TreeVerdict verdict = tree_name_verdict(entry.name, entry.name_length, &bad_level);
  if (verdict != TreeVerdict::Safe) {
    notes.left_out(entry, LeftOut::UnsafeName, verdict, 0);
    return;
  }
  // Extraction makes a member's missing levels only once every level that
  // exists is a directory, so a member refused leaves nothing behind.
  std::string_view whole(reinterpret_cast<const char*>(entry.name), entry.name_length);
  std::uint32_t directory = root_node;
  std::size_t start = 0;
  bool making = false;
  while (true) {
    std::size_t end = start;
    while (end < whole.size() && !is_separator(whole[end]))
      ++end;
    std::string_view part = whole.substr(start, end - start);
    std::uint32_t found = making ? no_node : find(directory, part);
    if (end == whole.size()) {
      // Extraction has made the levels by the time the file is refused.
      if (part.size() > longest_file_name) {
        notes.left_out(entry, LeftOut::NameTooLong, verdict, 0);
        return;
      }
      if (found == no_node) {
        found = add(directory, part, NodeKind::File);
      } else if (nodes_[found].kind == NodeKind::Directory) {
        notes.left_out(entry, LeftOut::NotPlainFile, verdict, 0);
        return;
      }
      // The last member of a name wins, as extraction replaces the file.
      nodes_[found].first = entry.offset;
      nodes_[found].count = static_cast<std::uint32_t>(entry.available);
      if (entry.available < entry.length) notes.damaged(entry);
      return;
    }
    if (found == no_node) {
      making = true;
      found = add(directory, part, NodeKind::Directory);
    } else if (nodes_[found].kind == NodeKind::File) {
      notes.left_out(entry, LeftOut::NotADirectory, verdict, end);
      return;
    }
    directory = found;
    start = end + 1;
  }
}

void TreeIndex::list_children() {
  // Each directory's children side by side, in the order they were made:
  // count them, give each directory its place, then fill the places.
  std::uint32_t place = 0;
  for (Node& node : nodes_) {
    if (node.kind == NodeKind::Directory) {
      node.first = place;
      place += node.count;
      node.count = 0;
    }
  }
  children_.assign(place, no_node);
  for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
    Node& parent = nodes_[nodes_[i].parent];
    children_[parent.first + parent.count++] = i;
  }
}

TableStatus TreeIndex::build(EntryReader& reader, bool fold_case, IndexNotes& notes) {
  fold_case_ = fold_case;
  try {
    nodes_.clear();
    names_.clear();
    buckets_.clear();
    // Room for one node a member and a directory to every few members, so
    // that a large table is not copied as it grows.
    std::size_t members = reader.location().count;
    nodes_.reserve(members + members / 4 + 1);
    nodes_.emplace_back(); // the root
    Entry entry;
    while (reader.next(entry))
      add_member(entry, notes);
    // A directory's count is its number of children until list_children().
    for (std::uint32_t i = 1; i < nodes_.size(); ++i)
      ++nodes_[nodes_[i].parent].count;
    list_children();
    // What the mount keeps for as long as it serves, without the room
    // left over from growing.
    nodes_.shrink_to_fit();
    names_.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return TableStatus::NoMemory;
  }
  return reader.status() == TableStatus::ReadFailed ? TableStatus::ReadFailed : TableStatus::Ready;
}

std::size_t TreeIndex::memory_bytes() const {
  return nodes_.capacity() * sizeof(Node) + names_.capacity() +
         (buckets_.capacity() + children_.capacity()) * sizeof(std::uint32_t);
}

} // namespace qdv::mount
