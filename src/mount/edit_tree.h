#pragma once

// The tree of a mount that can be written: the stored tree of the archive as
// the index shows it, then changed by what programs do through the mount.
// Each file is either a member's bytes in the archive, untouched, or a file
// of its own in the staging directory. Names are unique as the archive's
// lookups compare them (A-Z folded), so that every tree it holds can be
// written back as an archive; the errno of each refusal is the one a file
// system gives. Node numbers never change and are never used again, so that
// the kernel's inode numbers stay good. Not thread-safe: the caller holds
// the lock.
//
// A node nothing has changed costs nothing beyond the index it was read
// from (kept whole, its names and children where the index has them) and
// the number of its member: only a node made or changed has a record of
// its own, in an overlay beside the index.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mount/tree_index.h"

namespace qdv::mount {

inline constexpr std::uint32_t no_record = 0xFFFFFFFFu;
inline constexpr std::int32_t not_staged = -1;

// What a node is now, as every request reads it; `name` is good until the
// tree next changes.
struct NodeFacts {
  std::uint32_t parent = root_node;
  std::string_view name;
  NodeKind kind = NodeKind::Directory;
  bool alive = true;
  // Its name or a level above it was renamed: the stored name is written
  // anew from the tree, not kept as the member had it.
  bool moved = false;
  // A file of the archive: which archive of the layers, where and how long.
  std::uint8_t layer = 0;
  std::uint32_t offset = 0;
  // The member of the last archive shown here, while its bytes are the
  // file's; no_record for anything else.
  std::uint32_t record = no_record;
  // The member of the last archive whose place in the table the file
  // takes, whatever its bytes now; no_record for a file made since.
  std::uint32_t stored_at = no_record;
  std::uint64_t length = 0;
  std::int32_t staged = not_staged; // the staging file holding its bytes
  int staged_descriptor = -1;       // open while the file is
  unsigned mode = 0;
  timespec modified{};
  std::uint32_t subdirectories = 0;
};

// A node made or changed since the index: its facts, a directory's
// children with it (a removed one left as no_node, so that the places of
// a listing under way stay the same).
struct EditNode : NodeFacts {
  std::string own_name;
  std::vector<std::uint32_t> children;
  // A node of the index that has left the place the index has it at
  // (removed or renamed): the index's lookups no longer find it there.
  bool left_index_place = false;
};

class EditTree {
public:
  // The tree `index` shows, kept as it is; files are the last layer's
  // records of `shown_record` by index node (no_record for a file of an
  // earlier layer).
  void start(TreeIndex index, std::vector<std::uint32_t> shown_record, bool fold_lookups,
             timespec archive_time);

  // The child of `parent` named `name`, or no_node. Exact unless lookups
  // fold, but never two children whose names fold alike.
  std::uint32_t find(std::uint32_t parent, std::string_view name) const;
  // The node of a path of '/'-separated levels from the root, or no_node.
  std::uint32_t find_path(std::string_view path) const;
  // The path of a node from the root, levels separated by `separator`.
  std::string path_of(std::uint32_t node, char separator) const;

  // 0, or the errno for a new name `name` under `parent`: ENAMETOOLONG for
  // a name or a stored name past what the format holds, EINVAL for a
  // backslash or a name no extraction takes, EEXIST for one that folds
  // like another there (but `replacing`, which may go).
  int check_new_name(std::uint32_t parent, std::string_view name,
                     std::uint32_t replacing = no_node) const;

  // Each returns 0 or the errno; the new node in `*made`.
  int make_directory(std::uint32_t parent, std::string_view name, unsigned mode,
                     std::uint32_t* made);
  int make_file(std::uint32_t parent, std::string_view name, unsigned mode, std::int32_t staged,
                std::uint32_t* made);
  // Unlinks a file (`directory` false) or removes an empty directory.
  int remove(std::uint32_t parent, std::string_view name, bool directory);
  // 0, or the errno remove() would give, changing nothing.
  int removal_error(std::uint32_t parent, std::string_view name, bool directory) const;
  // Moves `name` of `parent` to `new_name` of `new_parent`, over what is
  // there (a file over a file, a directory over an empty one) unless
  // `no_replace`; the node replaced, if any, in `*replaced`.
  int rename(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
             std::string_view new_name, bool no_replace, std::uint32_t* replaced);
  // 0, or the errno rename() would give, changing nothing.
  int rename_error(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
                   std::string_view new_name, bool no_replace) const;

  // The file's bytes are now those of staging file `staged`, `length` long.
  void stage(std::uint32_t node, std::int32_t staged, std::uint64_t length);
  // 0, or EFBIG when the file's new length would take the archive's
  // offsets past what the format holds.
  int change_length(std::uint32_t node, std::uint64_t length);

  // The archive was written from the tree and is now the last layer: each
  // file it holds now reads from it, at the offsets of `member_offset`,
  // its name as stored. The staging files no longer needed, in
  // `*unstaged`.
  void take_in_written(const std::vector<std::uint32_t>& member_node,
                       const std::vector<std::uint32_t>& member_offset, std::uint8_t last,
                       std::vector<std::int32_t>* unstaged);

  // A change that leaves the tree as it was, for the time of the last.
  void touch() { ++changes_; }
  // How many changes there have been.
  std::uint64_t changes() const { return changes_; }

  // What node `number` (below size()) is now.
  NodeFacts facts(std::uint32_t number) const;
  // The node's own record, made from the index's on the first change.
  EditNode& edit(std::uint32_t number);
  // Its own record, or null while it is as the index has it.
  EditNode* edited(std::uint32_t number);

  // A directory's places of children, and the child at each (no_node for
  // one removed).
  std::uint32_t places(std::uint32_t directory) const;
  std::uint32_t child_at(std::uint32_t directory, std::uint32_t place) const;

  std::uint32_t size() const { return size_; }
  bool changed() const { return changed_; }
  void mark_unchanged() { changed_ = false; }
  // Bytes the archive's members would take if written now: the budget of
  // change_length().
  std::uint64_t member_bytes() const { return member_bytes_; }
  // Counts them again: every file of layer `last` or staged, and `others`.
  void count_member_bytes(std::uint8_t last, std::uint64_t others);
  void add_member_bytes(std::uint64_t bytes) { member_bytes_ += bytes; }
  // Bytes held beside the index's: what the tree costs a member.
  std::size_t memory_bytes() const;

private:
  std::string key(std::uint32_t parent, std::string_view name) const;
  // The child of `parent` whose name folds like `name`, or no_node.
  std::uint32_t find_folded(std::uint32_t parent, std::string_view name) const;
  // The errno for `name` under `parent` by what the format holds, and the
  // stored name's length.
  int stored_name_error(std::uint32_t parent, std::string_view name,
                        std::size_t* stored_length) const;
  // What rename() moves and what it moves over (no_node for nothing, and
  // for the node itself under another spelling), or the errno.
  int plan_rename(std::uint32_t parent, std::string_view name, std::uint32_t new_parent,
                  std::string_view new_name, bool no_replace, std::uint32_t* moving,
                  std::uint32_t* target) const;
  bool empty_directory(std::uint32_t directory) const;
  // The longest path length beneath a directory, from it.
  std::size_t deepest_beneath(std::uint32_t directory) const;
  void attach(std::uint32_t parent, std::uint32_t node);
  void detach(std::uint32_t node);
  std::uint32_t add_node(EditNode node);
  bool in_index(std::uint32_t number) const { return number < index_.size(); }

  TreeIndex index_;
  // A file of the index: its member of the last archive, and after a
  // commit its offset there (the index's until then).
  std::vector<std::uint32_t> record_;
  std::vector<std::uint32_t> offset_;
  std::unordered_map<std::uint32_t, EditNode> edited_;
  // Every node put in a directory since the index, by its parent and
  // folded name.
  std::unordered_map<std::string, std::uint32_t> by_name_;
  std::uint32_t size_ = 0;
  bool fold_lookups_ = false;
  bool changed_ = false;
  std::uint64_t changes_ = 0;
  std::uint64_t member_bytes_ = 0;
  timespec archive_time_{};
};

} // namespace qdv::mount
