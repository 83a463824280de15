#include "mount/edit_tree.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "qdv/archive_writer.h"
#include "qdv/ascii_case.h"
#include "qdv/layout.h"

namespace qdv::mount {

namespace {

// The time now, as a file's times are kept (timespec_get is not on every
// host this builds for).
timespec time_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec now{};
  now.tv_sec = static_cast<std::time_t>(seconds.count());
  now.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  return now;
}

constexpr unsigned file_mode = 0644;
constexpr unsigned directory_mode = 0755;

} // namespace

std::string EditTree::key(std::uint32_t parent, std::string_view name) const {
  std::string out(reinterpret_cast<const char*>(&parent), sizeof parent);
  out += fold_ascii_case(name);
  return out;
}

std::uint32_t EditTree::add_node(EditNode node) {
  auto number = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(std::move(node));
  return number;
}

void EditTree::start(const TreeIndex& index, const std::vector<std::uint32_t>& shown_record,
                     bool fold_lookups, timespec archive_time) {
  fold_lookups_ = fold_lookups;
  archive_time_ = archive_time;
  nodes_.clear();
  by_name_.clear();
  nodes_.reserve(index.size());
  for (std::uint32_t number = 0; number < index.size(); ++number) {
    const Node& from = index.node(number);
    EditNode node;
    node.parent = from.parent;
    node.name = std::string(index.name(from));
    node.kind = from.kind;
    node.modified = archive_time;
    if (from.kind == NodeKind::File) {
      node.mode = file_mode;
      node.layer = from.layer;
      node.offset = from.first;
      node.length = from.count;
      node.record = number < shown_record.size() ? shown_record[number] : no_record;
      node.stored_at = node.record;
    } else {
      node.mode = directory_mode;
      node.subdirectories = from.subdirectories;
      const std::uint32_t* children = index.children(from);
      node.children.assign(children, children + from.count);
    }
    add_node(std::move(node));
    if (number != root_node) by_name_.emplace(key(from.parent, index.name(from)), number);
  }
  changed_ = false;
}

std::uint32_t EditTree::find(std::uint32_t parent, std::string_view name) const {
  auto found = by_name_.find(key(parent, name));
  if (found == by_name_.end()) return no_node;
  if (!fold_lookups_ && nodes_[found->second].name != name) return no_node;
  return found->second;
}

std::uint32_t EditTree::find_path(std::string_view path) const {
  std::uint32_t at = root_node;
  std::size_t start = 0;
  while (at != no_node && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (nodes_[at].kind != NodeKind::Directory) return no_node;
    at = find(at, path.substr(start, end - start));
    start = end + 1;
  }
  return at;
}

std::string EditTree::path_of(std::uint32_t number, char separator) const {
  std::vector<std::uint32_t> levels;
  for (std::uint32_t at = number; at != root_node; at = nodes_[at].parent)
    levels.push_back(at);
  std::string path;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!path.empty()) path += separator;
    path += nodes_[*level].name;
  }
  return path;
}

std::size_t EditTree::deepest_beneath(std::uint32_t directory) const {
  std::size_t deepest = 0;
  for (std::uint32_t child : nodes_[directory].children) {
    if (child == no_node) continue;
    std::size_t length = 1 + nodes_[child].name.size();
    if (nodes_[child].kind == NodeKind::Directory) length += deepest_beneath(child);
    if (length > deepest) deepest = length;
  }
  return deepest;
}

int EditTree::stored_name_error(std::uint32_t parent, std::string_view name,
                                std::size_t* stored_length) const {
  if (name.size() > longest_file_name) return ENAMETOOLONG;
  if (name.find('\\') != std::string_view::npos) return EINVAL;
  std::string stored = path_of(parent, '\\');
  if (!stored.empty()) stored += '\\';
  stored += name;
  if (stored_length != nullptr) *stored_length = stored.size();
  switch (check_stored_name(stored)) {
    case PlanRefusal::None:
      return 0;
    case PlanRefusal::NameTooLong:
      return ENAMETOOLONG;
    default:
      return EINVAL;
  }
}

int EditTree::check_new_name(std::uint32_t parent, std::string_view name,
                             std::uint32_t replacing) const {
  if (int error = stored_name_error(parent, name, nullptr)) return error;
  auto there = by_name_.find(key(parent, name));
  if (there != by_name_.end() && there->second != replacing) return EEXIST;
  return 0;
}

void EditTree::attach(std::uint32_t parent, std::uint32_t number) {
  EditNode& node = nodes_[number];
  node.parent = parent;
  nodes_[parent].children.push_back(number);
  if (node.kind == NodeKind::Directory) ++nodes_[parent].subdirectories;
  by_name_[key(parent, node.name)] = number;
  nodes_[parent].modified = node.modified;
  changed_ = true;
  ++changes_;
}

void EditTree::detach(std::uint32_t number) {
  EditNode& node = nodes_[number];
  EditNode& parent = nodes_[node.parent];
  for (std::uint32_t& child : parent.children) {
    if (child == number) child = no_node;
  }
  if (node.kind == NodeKind::Directory) --parent.subdirectories;
  by_name_.erase(key(node.parent, node.name));
  parent.modified = time_now();
  changed_ = true;
  ++changes_;
}

int EditTree::make_directory(std::uint32_t parent, std::string_view name, unsigned mode,
                             std::uint32_t* made) {
  if (int error = check_new_name(parent, name)) return error;
  EditNode node;
  node.name = std::string(name);
  node.kind = NodeKind::Directory;
  node.mode = mode & 07777;
  node.moved = true;
  node.modified = time_now();
  *made = add_node(std::move(node));
  attach(parent, *made);
  return 0;
}

int EditTree::make_file(std::uint32_t parent, std::string_view name, unsigned mode,
                        std::int32_t staged, std::uint32_t* made) {
  if (int error = check_new_name(parent, name)) return error;
  EditNode node;
  node.name = std::string(name);
  node.kind = NodeKind::File;
  node.mode = mode & 07777;
  node.moved = true;
  node.staged = staged;
  node.modified = time_now();
  *made = add_node(std::move(node));
  attach(parent, *made);
  return 0;
}

int EditTree::remove(std::uint32_t parent, std::string_view name, bool directory) {
  std::uint32_t number = find(parent, name);
  if (number == no_node) return ENOENT;
  EditNode& node = nodes_[number];
  if (directory && node.kind != NodeKind::Directory) return ENOTDIR;
  if (!directory && node.kind == NodeKind::Directory) return EISDIR;
  if (directory) {
    for (std::uint32_t child : node.children)
      if (child != no_node) return ENOTEMPTY;
  }
  detach(number);
  node.alive = false;
  if (node.kind == NodeKind::File && member_bytes_ >= node.length) member_bytes_ -= node.length;
  return 0;
}

int EditTree::rename(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
                     std::string_view new_name, bool no_replace, std::uint32_t* replaced) {
  *replaced = no_node;
  std::uint32_t number = find(parent, name);
  if (number == no_node) return ENOENT;
  EditNode& node = nodes_[number];
  // A directory into itself or beneath itself.
  for (std::uint32_t at = new_parent; at != root_node; at = nodes_[at].parent) {
    if (at == number) return EINVAL;
  }
  auto there = by_name_.find(key(new_parent, new_name));
  std::uint32_t target = there == by_name_.end() ? no_node : there->second;
  if (target == number) {
    // The same node under another spelling, or under its own.
    if (node.name == new_name) return 0;
    target = no_node;
  }
  if (target != no_node) {
    if (no_replace) return EEXIST;
    const EditNode& over = nodes_[target];
    if (node.kind == NodeKind::Directory && over.kind != NodeKind::Directory) return ENOTDIR;
    if (node.kind != NodeKind::Directory && over.kind == NodeKind::Directory) return EISDIR;
    for (std::uint32_t child : over.children)
      if (child != no_node) return ENOTEMPTY;
  }
  std::size_t stored = 0;
  if (int error = stored_name_error(new_parent, new_name, &stored)) return error;
  if (node.kind == NodeKind::Directory && stored + deepest_beneath(number) > longest_stored_name) {
    return ENAMETOOLONG;
  }
  if (target != no_node) {
    // A file saved by writing a new one and renaming it over the old
    // takes the old one's place in the table.
    if (node.kind == NodeKind::File && nodes_[target].stored_at != no_record)
      node.stored_at = nodes_[target].stored_at;
    detach(target);
    nodes_[target].alive = false;
    if (nodes_[target].kind == NodeKind::File && member_bytes_ >= nodes_[target].length)
      member_bytes_ -= nodes_[target].length;
    *replaced = target;
  }
  detach(number);
  node.name = std::string(new_name);
  node.moved = true;
  attach(new_parent, number);
  return 0;
}

void EditTree::stage(std::uint32_t number, std::int32_t staged, std::uint64_t length) {
  EditNode& node = nodes_[number];
  node.staged = staged;
  node.record = no_record;
  node.length = length;
  changed_ = true;
  ++changes_;
}

void EditTree::take_in_written(const std::vector<std::uint32_t>& member_node,
                               const std::vector<std::uint32_t>& member_offset, std::uint8_t last,
                               std::vector<std::int32_t>* unstaged) {
  for (EditNode& node : nodes_) {
    node.moved = false;
    node.stored_at = no_record;
    node.record = no_record;
  }
  for (std::uint32_t member = 0; member < member_node.size(); ++member) {
    if (member_node[member] == no_node) continue;
    EditNode& node = nodes_[member_node[member]];
    node.layer = last;
    node.offset = member_offset[member];
    node.record = member;
    node.stored_at = member;
    if (node.staged != not_staged) unstaged->push_back(node.staged);
    node.staged = not_staged;
  }
  changed_ = false;
}

void EditTree::count_member_bytes(std::uint8_t last, std::uint64_t others) {
  member_bytes_ = others;
  for (const EditNode& node : nodes_) {
    if (node.alive && node.kind == NodeKind::File &&
        (node.layer == last || node.staged != not_staged))
      member_bytes_ += node.length;
  }
}

int EditTree::change_length(std::uint32_t number, std::uint64_t length) {
  EditNode& node = nodes_[number];
  std::uint64_t others = member_bytes_ - (member_bytes_ >= node.length ? node.length : 0);
  // Every member must start where the offset field reaches.
  if (length > largest_field_value || archive_header_size + others + length > largest_field_value)
    return EFBIG;
  member_bytes_ = others + length;
  node.length = length;
  node.modified = time_now();
  changed_ = true;
  ++changes_;
  return 0;
}

} // namespace qdv::mount
