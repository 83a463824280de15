/*
 * Keeps a directory tree as an unchanging index plus an overlay of changed nodes, and applies
 * creations, removals, renames and length changes to the overlay alone. Reads go through facts(),
 * places() and child_at(), which ask the overlay first and the index second; edit() copies a node
 * into the overlay on its first change. Refusals are worked out before anything is touched, so a
 * refused change leaves the tree as it was. Creations, removals and renames pass through attach()
 * and detach(), which keep children, name lookups and change counts in step.
 */
#include "mount/edit_tree.h"

#include <algorithm>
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
  // The part of a second left over: 12.345 s gives tv_sec 12 and tv_nsec 345000000.
  now.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  return now;
}

constexpr unsigned file_mode = 0644;
constexpr unsigned directory_mode = 0755;

} // namespace

// The parent's bytes come first at a fixed width, so no name can run into them and make two pairs
// share a key. Folding gives README and readme under one parent the same key.
std::string EditTree::key(std::uint32_t parent, std::string_view name) const {
  std::string out(reinterpret_cast<const char*>(&parent), sizeof parent);
  out += fold_ascii_case(name);
  return out;
}

// New nodes are numbered on from index_.size(), which is how in_index() tells them apart. The node
// is in no directory until attach(), and its `name` view stays empty: read own_name, or the name
// facts() gives.
std::uint32_t EditTree::add_node(EditNode node) {
  std::uint32_t number = size_++;
  edited_.emplace(number, std::move(node));
  return number;
}

void EditTree::start(TreeIndex index, std::vector<std::uint32_t> shown_record, bool fold_lookups,
                     timespec archive_time) {
  index_ = std::move(index);
  record_ = std::move(shown_record);
  record_.resize(index_.size(), no_record);
  offset_ = {};
  edited_.clear();
  by_name_.clear();
  size_ = static_cast<std::uint32_t>(index_.size());
  fold_lookups_ = fold_lookups;
  archive_time_ = archive_time;
  changed_ = false;
}

NodeFacts EditTree::facts(std::uint32_t number) const {
  auto own = edited_.find(number);
  if (own != edited_.end()) {
    // Copies the shared facts out of the record. The copied `name` may be empty, so it is pointed
    // at the record's own string.
    NodeFacts facts = own->second;
    facts.name = own->second.own_name;
    return facts;
  }
  const Node& from = index_.node(number);
  NodeFacts facts;
  facts.parent = from.parent;
  facts.name = index_.name(from);
  facts.kind = from.kind;
  facts.modified = archive_time_;
  if (from.kind == NodeKind::File) {
    facts.mode = file_mode;
    facts.layer = from.layer;
    facts.offset = offset_.empty() ? from.first : offset_[number];
    facts.length = from.count;
    facts.record = record_[number];
    facts.stored_at = facts.record;
  } else {
    facts.mode = directory_mode;
    facts.subdirectories = from.subdirectories;
  }
  return facts;
}

EditNode* EditTree::edited(std::uint32_t number) {
  auto own = edited_.find(number);
  return own == edited_.end() ? nullptr : &own->second;
}

// Copies the node into the overlay on first use and returns that record afterwards. Inserting into
// an unordered_map moves no element, so references from earlier calls stay good while other
// records are made.
EditNode& EditTree::edit(std::uint32_t number) {
  if (EditNode* own = edited(number)) return *own;
  EditNode node;
  static_cast<NodeFacts&>(node) = facts(number);
  node.own_name = std::string(node.name);
  if (node.kind == NodeKind::Directory) {
    const Node& from = index_.node(number);
    const std::uint32_t* children = index_.children(from);
    node.children.assign(children, children + from.count);
  }
  EditNode& made = edited_.emplace(number, std::move(node)).first->second;
  // The string was moved into the map, and a short one may carry its bytes inside the object, so
  // the view is taken again from where it now lives.
  made.name = made.own_name;
  return made;
}

// Counts the places of removed children too. A file has none, which lets plan_rename() ask
// empty_directory() about a file as well.
std::uint32_t EditTree::places(std::uint32_t directory) const {
  auto own = edited_.find(directory);
  if (own != edited_.end()) return static_cast<std::uint32_t>(own->second.children.size());
  const Node& from = index_.node(directory);
  return from.kind == NodeKind::Directory ? from.count : 0;
}

std::uint32_t EditTree::child_at(std::uint32_t directory, std::uint32_t place) const {
  auto own = edited_.find(directory);
  if (own != edited_.end()) return own->second.children[place];
  return index_.children(index_.node(directory))[place];
}

std::uint32_t EditTree::find_folded(std::uint32_t parent, std::string_view name) const {
  // The index's answer while the node is still where the index has it;
  // anything put there since is in the overlay's own lookups.
  if (in_index(parent)) {
    std::uint32_t found = index_.find(parent, name);
    if (found != no_node) {
      auto own = edited_.find(found);
      if (own == edited_.end() || !own->second.left_index_place) return found;
    }
  }
  auto found = by_name_.find(key(parent, name));
  return found == by_name_.end() ? no_node : found->second;
}

// Both modes look up folded; exact lookup then compares the spelling, which is enough because no
// two children of a directory fold alike.
std::uint32_t EditTree::find(std::uint32_t parent, std::string_view name) const {
  std::uint32_t found = find_folded(parent, name);
  if (found == no_node || fold_lookups_) return found;
  return facts(found).name == name ? found : no_node;
}

// Walks one level at a time: "a/b" finds "a" from 0 to 1, then "b" from 2 to 3, and stops with
// start at 4. An empty path is the root, and a single slash at the end changes nothing.
std::uint32_t EditTree::find_path(std::string_view path) const {
  std::uint32_t at = root_node;
  std::size_t start = 0;
  while (at != no_node && start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (facts(at).kind != NodeKind::Directory) return no_node;
    at = find(at, path.substr(start, end - start));
    start = end + 1;
  }
  return at;
}

std::string EditTree::path_of(std::uint32_t number, char separator) const {
  std::vector<std::uint32_t> levels;
  for (std::uint32_t at = number; at != root_node; at = facts(at).parent)
    levels.push_back(at);
  std::string path;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (!path.empty()) path += separator;
    path += facts(*level).name;
  }
  return path;
}

// Each level costs its name and one separator. A directory holding `ab`, which holds `cde`, gives
// 1 + 2 + 1 + 3 = 7, the length of "/ab/cde"; an empty one gives 0.
std::size_t EditTree::deepest_beneath(std::uint32_t directory) const {
  std::size_t deepest = 0;
  for (std::uint32_t place = 0, count = places(directory); place < count; ++place) {
    std::uint32_t child = child_at(directory, place);
    if (child == no_node) continue;
    NodeFacts facts_of_child = facts(child);
    std::size_t length = 1 + facts_of_child.name.size();
    if (facts_of_child.kind == NodeKind::Directory) length += deepest_beneath(child);
    if (length > deepest) deepest = length;
  }
  return deepest;
}

// The name is tried as the end of its whole stored path, since that has a limit too.
// `*stored_length` is set only once the name alone has passed.
int EditTree::stored_name_error(std::uint32_t parent, std::string_view name,
                                std::size_t* stored_length) const {
  if (name.size() > longest_file_name) return ENAMETOOLONG;
  // A backslash parts the levels of a stored name, so one inside a name would read as two levels.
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

// Compares folded even where lookups are exact: `Readme` beside `README` is refused.
int EditTree::check_new_name(std::uint32_t parent, std::string_view name,
                             std::uint32_t replacing) const {
  if (int error = stored_name_error(parent, name, nullptr)) return error;
  std::uint32_t there = find_folded(parent, name);
  if (there != no_node && there != replacing) return EEXIST;
  return 0;
}

// Expects a node that is in no directory and has its final own_name, since the lookup key is made
// from it. The second edit() may add a record, but leaves the first reference good.
void EditTree::attach(std::uint32_t parent, std::uint32_t number) {
  EditNode& node = edit(number);
  EditNode& directory = edit(parent);
  node.parent = parent;
  directory.children.push_back(number);
  if (node.kind == NodeKind::Directory) ++directory.subdirectories;
  by_name_[key(parent, node.own_name)] = number;
  directory.modified = node.modified;
  changed_ = true;
  ++changes_;
}

// Leaves the node its record and its old parent, so the caller must either attach it again or mark
// it dead.
void EditTree::detach(std::uint32_t number) {
  EditNode& node = edit(number);
  EditNode& parent = edit(node.parent);
  for (std::uint32_t& child : parent.children) {
    if (child == number) child = no_node;
  }
  if (node.kind == NodeKind::Directory) --parent.subdirectories;
  // Done while the parent and own_name are still the old ones, as the key depends on both.
  by_name_.erase(key(node.parent, node.own_name));
  node.left_index_place = true;
  parent.modified = time_now();
  changed_ = true;
  ++changes_;
}

int EditTree::make_directory(std::uint32_t parent, std::string_view name, unsigned mode,
                             std::uint32_t* made) {
  if (int error = check_new_name(parent, name)) return error;
  EditNode node;
  node.own_name = std::string(name);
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
  node.own_name = std::string(name);
  node.kind = NodeKind::File;
  node.mode = mode & 07777;
  node.moved = true;
  node.staged = staged;
  node.modified = time_now();
  *made = add_node(std::move(node));
  attach(parent, *made);
  return 0;
}

bool EditTree::empty_directory(std::uint32_t directory) const {
  for (std::uint32_t place = 0, count = places(directory); place < count; ++place)
    if (child_at(directory, place) != no_node) return false;
  return true;
}

int EditTree::removal_error(std::uint32_t parent, std::string_view name, bool directory) const {
  std::uint32_t number = find(parent, name);
  if (number == no_node) return ENOENT;
  NodeKind kind = facts(number).kind;
  if (directory && kind != NodeKind::Directory) return ENOTDIR;
  if (!directory && kind == NodeKind::Directory) return EISDIR;
  if (directory && !empty_directory(number)) return ENOTEMPTY;
  return 0;
}

int EditTree::remove(std::uint32_t parent, std::string_view name, bool directory) {
  if (int error = removal_error(parent, name, directory)) return error;
  std::uint32_t number = find(parent, name);
  NodeFacts node = facts(number);
  detach(number);
  // The record stays, so facts() still answers for the number and the caller can find the node's
  // staging file afterwards.
  edit(number).alive = false;
  if (node.kind == NodeKind::File && member_bytes_ >= node.length) member_bytes_ -= node.length;
  return 0;
}

int EditTree::plan_rename(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
                          std::string_view new_name, bool no_replace, std::uint32_t* moving,
                          std::uint32_t* target) const {
  std::uint32_t number = find(parent, name);
  *moving = number;
  *target = no_node;
  if (number == no_node) return ENOENT;
  NodeFacts node = facts(number);
  // A directory into itself or beneath itself.
  for (std::uint32_t at = new_parent; at != root_node; at = facts(at).parent) {
    if (at == number) return EINVAL;
  }
  // Compared folded: moving `a` to `Readme` where `README` stands replaces `README`, so the two
  // never stand side by side.
  std::uint32_t there = find_folded(new_parent, new_name);
  if (there == number) {
    // The same node under another spelling, or under its own.
    there = no_node;
  } else if (there != no_node) {
    if (no_replace) return EEXIST;
    NodeKind over = facts(there).kind;
    if (node.kind == NodeKind::Directory && over != NodeKind::Directory) return ENOTDIR;
    if (node.kind != NodeKind::Directory && over == NodeKind::Directory) return EISDIR;
    if (!empty_directory(there)) return ENOTEMPTY;
  }
  *target = there;
  if (there == no_node && facts(number).parent == new_parent && node.name == new_name) return 0;
  std::size_t stored = 0;
  if (int error = stored_name_error(new_parent, new_name, &stored)) return error;
  // The names beneath a directory grow with its own: a new stored name of 3 and 7 beneath make 10,
  // which must still fit.
  if (node.kind == NodeKind::Directory && stored + deepest_beneath(number) > longest_stored_name) {
    return ENAMETOOLONG;
  }
  return 0;
}

int EditTree::rename_error(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
                           std::string_view new_name, bool no_replace) const {
  std::uint32_t moving = no_node;
  std::uint32_t target = no_node;
  return plan_rename(parent, name, new_parent, new_name, no_replace, &moving, &target);
}

int EditTree::rename(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
                     std::string_view new_name, bool no_replace, std::uint32_t* replaced) {
  *replaced = no_node;
  std::uint32_t number = no_node;
  std::uint32_t target = no_node;
  if (int error = plan_rename(parent, name, new_parent, new_name, no_replace, &number, &target))
    return error;
  NodeFacts node = facts(number);
  // Onto its own name: nothing changes.
  if (target == no_node && node.parent == new_parent && node.name == new_name) return 0;
  std::string moved_name(new_name); // `new_name` may be the tree's own bytes
  if (target != no_node) {
    NodeFacts over = facts(target);
    // A file saved by writing a new one and renaming it over the old
    // takes the old one's place in the table.
    if (node.kind == NodeKind::File && over.stored_at != no_record)
      edit(number).stored_at = over.stored_at;
    // The target goes first: detached after the move, it would erase the key that attach() had
    // just given the moving node.
    detach(target);
    edit(target).alive = false;
    if (over.kind == NodeKind::File && member_bytes_ >= over.length) member_bytes_ -= over.length;
    *replaced = target;
  }
  // Taken out under its old name and parent before own_name changes, or the old key would stay in
  // by_name_.
  detach(number);
  EditNode& moving = edit(number);
  moving.own_name = std::move(moved_name);
  moving.name = moving.own_name;
  moving.moved = true;
  attach(new_parent, number);
  return 0;
}

// Leaves member_bytes_ alone, so the caller has to settle that count. stored_at is kept as well,
// so the file holds its place in the table.
void EditTree::stage(std::uint32_t number, std::int32_t staged, std::uint64_t length) {
  EditNode& node = edit(number);
  node.staged = staged;
  node.record = no_record;
  node.length = length;
  changed_ = true;
  ++changes_;
}

// `member_node` gives the node of each member by member number, no_node for one to pass over, and
// `member_offset` runs alongside it.
void EditTree::take_in_written(const std::vector<std::uint32_t>& member_node,
                               const std::vector<std::uint32_t>& member_offset, std::uint8_t last,
                               std::vector<std::int32_t>* unstaged) {
  // Offsets of the index's files of earlier layers stay; every other file
  // the archive holds gets its new one below.
  if (offset_.empty()) {
    offset_.resize(index_.size());
    for (std::uint32_t number = 0; number < index_.size(); ++number)
      offset_[number] = index_.node(number).first;
  }
  // Links to the former archive are dropped first, so a file that `member_node` does not name ends
  // with no_record.
  std::fill(record_.begin(), record_.end(), no_record);
  for (auto& [number, node] : edited_) {
    node.moved = false;
    node.stored_at = no_record;
    node.record = no_record;
  }
  for (std::uint32_t member = 0; member < member_node.size(); ++member) {
    std::uint32_t number = member_node[member];
    if (number == no_node) continue;
    EditNode* node = edited(number);
    if (node == nullptr) {
      record_[number] = member;
      offset_[number] = member_offset[member];
      continue;
    }
    node->layer = last;
    node->offset = member_offset[member];
    node->record = member;
    node->stored_at = member;
    // Its bytes are read from the archive from now on, so the staging number goes to the caller.
    if (node->staged != not_staged) unstaged->push_back(node->staged);
    node->staged = not_staged;
  }
  changed_ = false;
}

void EditTree::count_member_bytes(std::uint8_t last, std::uint64_t others) {
  member_bytes_ = others;
  for (std::uint32_t number = 0; number < size_; ++number) {
    NodeFacts node = facts(number);
    if (node.alive && node.kind == NodeKind::File &&
        (node.layer == last || node.staged != not_staged))
      member_bytes_ += node.length;
  }
}

// Takes the old length out of the total and puts the new one in: with 100 bytes in all, a file
// going from 30 to 50 gives 70 for the others and a total of 120. On EFBIG nothing changes.
int EditTree::change_length(std::uint32_t number, std::uint64_t length) {
  std::uint64_t was = facts(number).length;
  std::uint64_t others = member_bytes_ - (member_bytes_ >= was ? was : 0);
  // Every member must start where the offset field reaches.
  if (length > largest_field_value || archive_header_size + others + length > largest_field_value)
    return EFBIG;
  EditNode& node = edit(number);
  member_bytes_ = others + length;
  node.length = length;
  node.modified = time_now();
  changed_ = true;
  ++changes_;
  return 0;
}

std::size_t EditTree::memory_bytes() const {
  std::size_t bytes = (record_.capacity() + offset_.capacity()) * sizeof(std::uint32_t);
  for (const auto& [number, node] : edited_)
    bytes += sizeof(EditNode) + node.own_name.capacity() + node.children.capacity() * 4 + 32;
  for (const auto& [name, number] : by_name_)
    bytes += sizeof(std::string) + name.capacity() + 32;
  return bytes;
}

} // namespace qdv::mount
