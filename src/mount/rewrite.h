#pragma once

// Writes the tree of a mount that was written to back as the archive, with
// the one writer: every member still as it was kept as it is stored (its
// name's exact bytes and every byte of its record), a changed one in its
// member's place with its record's uninterpreted bytes, new files after
// them, the header's bytes carried. Written aside, made durable and put in
// place in one step; an archive that another program put at the name since
// the mount is never written over: the tree goes to a new name beside it.

#include <cstdint>
#include <string>
#include <vector>

#include "mount/edit_tree.h"
#include "mount/staging.h"
#include "qdv/archive.h"

namespace qdv::mount {

enum class RewriteOutcome {
  Written,       // the archive holds the changes
  WrittenBeside, // the archive was replaced since the mount: `written_to` holds them
  Failed,        // nothing was put in place; `error` and `what` say why
};

struct RewriteResult {
  RewriteOutcome outcome = RewriteOutcome::Written;
  std::string written_to;
  // For each member of the archive written: the node shown at it (or
  // no_node), and its offset there.
  std::vector<std::uint32_t> member_node;
  std::vector<std::uint32_t> member_offset;
  std::string what;
  int error = 0;
};

struct RewriteInput {
  const std::string* archive_path = nullptr; // as the user named it
  const ArchiveFile* archive = nullptr;      // the last layer, as mounted
  const EditTree* tree = nullptr;
  // The node of the index each of the archive's records was shown at, or
  // no_node.
  const std::vector<std::uint32_t>* record_node = nullptr;
  std::uint8_t last_layer = 0;
  Staging* staging = nullptr;
};

RewriteResult rewrite_archive(const RewriteInput& input);

} // namespace qdv::mount
