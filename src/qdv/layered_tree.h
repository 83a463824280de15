#pragma once

// Several archives in load order as one tree, as a game reads them: a later
// archive's member stands over an earlier one's of a name that folds alike.
// The tree index of the mount, built over every archive, for qdv mount and
// for extract and list with --layered, so that all three show the same.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "mount/tree_index.h"

class LayeredTree {
public:
  // Opens every archive; says why not and returns false (status 2).
  bool open(const std::vector<std::string>& archives);
  // Builds the index over them all, saying what each leaves out (and,
  // with `say_damaged`, the members cut short); false, said, when it
  // cannot be built (status 2).
  bool build(bool say_damaged = true);
  // Whether a member was left out or found damaged.
  bool incomplete() const { return incomplete_; }

  std::size_t layers() const { return walks_.size(); }
  ArchiveWalk& walk(std::size_t layer) { return *walks_[layer]; }
  qdv::mount::TreeIndex& index() { return index_; }

  // The path, levels joined by '\', that a member of `layer` is shown at;
  // empty when another member is shown there, or it is left out.
  std::string shown_path(std::size_t layer, const qdv::Entry& entry) const;

private:
  std::vector<std::unique_ptr<ArchiveWalk>> walks_;
  qdv::mount::TreeIndex index_;
  bool incomplete_ = false;
};
