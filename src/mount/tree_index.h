#pragma once

// The stored tree of an archive as `qdv extract` would write it into an
// empty directory, held as an index for a file system to answer from: the
// same directories, the same names refused, the last member of a name
// shown. Built in one pass over the table, growing with the members read,
// never with the count a header claims; a node is a fixed-size record in
// one array, names are kept once each in one buffer and found by their
// place in it, and a lookup is a hash probe. Nothing is allocated for a
// member: the arrays are sized once the first block of the table shows
// what a member costs, and grow only when the rest of it costs more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdv/entry_table.h"
#include "qdv/name_charset.h"
#include "qdv/output_name.h"

namespace qdv::mount {

enum class NodeKind : std::uint8_t { Directory, File };

inline constexpr std::uint32_t no_node = 0xFFFFFFFFu;
inline constexpr std::uint32_t root_node = 0;

struct Node {
  std::uint32_t parent = root_node;
  std::uint32_t name_at = 0; // into the index's name bytes
  // A file: where its bytes start in the archive and how many are shown.
  // A directory: its first child in children() and how many it has.
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t subdirectories = 0; // a directory's, for its link count
  std::uint16_t name_length = 0;
  NodeKind kind = NodeKind::Directory;
  std::uint8_t layer = 0; // a file's archive, of those layered, from 0
};

// Why a member is left out, as extraction would refuse it.
enum class LeftOut {
  UnsafeName,    // split_tree_name() refuses it; `verdict` says why
  NotADirectory, // a file stands where a directory level must go
  NotPlainFile,  // a directory stands at the member's own name
  NameTooLong,   // its file name is longer than a file system takes
  NotInCharset,  // --names: the set cannot decode it, and extract leaves it out
};

// The longest name of a file or directory that Linux file systems take.
inline constexpr std::size_t longest_file_name = 255;

// What the front end is told while the index is built: members left out,
// and members that run past the end of the file (shown with the bytes the
// file holds).
class IndexNotes {
public:
  virtual ~IndexNotes() = default;
  // `level_bytes` is how much of the stored name reaches the level at
  // fault, for NotADirectory.
  virtual void left_out(const Entry& entry, LeftOut why, TreeVerdict verdict,
                        std::size_t level_bytes) = 0;
  virtual void damaged(const Entry& entry) = 0;
  // After each block of the table: where a long build may be stopped.
  virtual void block_read() {}
};

class TreeIndex {
public:
  // Reads the rest of the table from `reader`, opened over an archive of
  // `file_length` bytes. With `fold_case`, names that differ only in the
  // letters A to Z are one name, as the game compares them. With `names`,
  // stored names are read in its character set and shown as UTF-8. Returns
  // ReadFailed when a block of the table could not be read.
  TableStatus build(EntryReader& reader, std::uint64_t file_length, bool fold_case,
                    IndexNotes& notes, const NameCharset* names = nullptr);

  // The same over several archives in load order, each one's member
  // standing over an earlier one's of its name: start(), then add_layer()
  // for each, then finish().
  void start(bool fold_case);
  TableStatus add_layer(EntryReader& reader, std::uint64_t file_length, std::uint8_t layer,
                        IndexNotes& notes, const NameCharset* names = nullptr);
  TableStatus finish();

  // The path of a node from the root, levels joined by `separator`.
  std::string path_of(std::uint32_t node, char separator) const;

  // The file node a stored name is shown at, or no_node (left out).
  std::uint32_t file_of(std::string_view stored) const;

  // The child of directory `parent` named `name`, or no_node.
  std::uint32_t find(std::uint32_t parent, std::string_view name) const;

  const Node& node(std::uint32_t index) const { return nodes_[index]; }
  std::size_t size() const { return nodes_.size(); }
  std::string_view name(const Node& node) const {
    return {names_.data() + node.name_at, node.name_length};
  }
  // The children of a directory, in the order they first appear in the table.
  const std::uint32_t* children(const Node& directory) const {
    return children_.data() + directory.first;
  }
  // Bytes held: what the index costs a member.
  std::size_t memory_bytes() const;

private:
  // A node's place in the hash table, with part of its hash to skip most
  // nodes that are not the one looked for.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t id = no_node;
  };

  std::uint64_t hash(std::uint32_t parent, std::string_view name) const;
  bool same_name(std::string_view a, std::string_view b) const;
  // The slot of `name` beneath `parent`, or the free slot where it goes.
  std::size_t slot_of(std::uint64_t hash, std::uint32_t parent, std::string_view name) const;
  // The node of that name, of hash `hash`, made as a `kind` when there is none.
  std::uint32_t find_or_add(std::uint32_t parent, std::string_view name, std::uint64_t hash,
                            NodeKind kind);
  // Adds a member whose levels the first look did not know.
  void add_member(const Entry& entry, std::uint8_t layer, IndexNotes& notes);
  // Adds the member's file `part`, of hash `hash`, beneath `directory`.
  void add_file(const Entry& entry, std::uint32_t directory, std::string_view part,
                std::uint64_t hash, std::uint8_t layer, IndexNotes& notes);
  // Adds the records of one block as stored, their names not converted.
  void add_records(const RecordRun& run, std::uint64_t file_length, std::uint8_t layer,
                   IndexNotes& notes);
  // How many nodes, or name bytes, `records` more will likely add when the
  // records read so far added `now`.
  std::size_t likely_added(std::size_t now, std::size_t records) const;
  // Room for the next `records_coming` records and what the rest of the
  // table will likely add, judged by what those read so far added: taken
  // at once, not in steps that each hold the old array and the new.
  void make_room(std::size_t records_coming);
  void list_children();

  bool fold_case_ = false;
  std::vector<Node> nodes_;
  std::vector<char> names_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> children_;
  std::size_t records_read_ = 0; // of every layer so far
  std::size_t records_left_ = 0; // of the layer being read

  // What a first look at each record of a block found, before any of them
  // is added: the directory its levels led to of late and its file's hash
  // beneath it, so that the file's slot is asked of memory early, the
  // waits of a block's members overlapping.
  struct FirstLook {
    std::uint64_t hash = 0;
    std::uint32_t directory = no_node; // not known: looked up when added
    std::uint32_t file_at = 0;         // where the file's name starts
  };
  std::vector<FirstLook> looks_;

  // The directories that members' levels led to of late, by the levels as
  // stored: members of a few directories come mixed, or one directory's
  // together, and their levels are then not looked up one by one. Levels
  // reached through nodes are safe ones, as every node's name is.
  class KnownLevels {
  public:
    KnownLevels() : known_(size) {}
    // The directory `levels` (not empty) lead to, or no_node.
    std::uint32_t find(std::string_view levels) const;
    void keep(std::string_view levels, std::uint32_t directory);

  private:
    static constexpr std::size_t size = 256;
    static std::size_t place(std::string_view levels);
    struct Known {
      std::uint32_t directory = no_node;
      std::uint32_t length = 0;
      char levels[256];
    };
    std::vector<Known> known_;
  };
  KnownLevels levels_;
};

} // namespace qdv::mount
