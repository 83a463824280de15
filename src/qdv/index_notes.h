#pragma once

// What the tree index of a mount, or of a layered extract or list, says of
// members it leaves out or finds damaged: on standard error, in extract's
// words.

#include <cstddef>
#include <string>
#include <utility>

#include "archive_walk.h"
#include "mount/tree_index.h"

class ReportedNotes : public qdv::mount::IndexNotes {
public:
  // `charset` names the set names are read in, if any. Without
  // `say_damaged`, damaged members are left to be said when they are
  // written.
  explicit ReportedNotes(ArchiveWalk& walk, std::string charset = {}, bool say_damaged = true)
      : walk_(walk), archive_(walk.archive().path), charset_(std::move(charset)),
        say_damaged_(say_damaged) {}

  // An interrupt while the index is built ends the command.
  void block_read() override { walk_.stop_if_interrupted(); }
  void left_out(const qdv::Entry& entry, qdv::mount::LeftOut why, qdv::TreeVerdict verdict,
                std::size_t level_bytes) override;
  void damaged(const qdv::Entry& entry) override;

  bool incomplete = false;

private:
  ArchiveWalk& walk_;
  const char* archive_;
  std::string charset_;
  bool say_damaged_;
};
