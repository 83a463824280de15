#pragma once

// Writing an archive of files with several workers at once. The plan fixes
// every member's offset before a byte is written, so each worker copies
// whole members straight to their places, and the archive is the same bytes
// whatever the number of workers. Small members are read whole into the
// worker's buffer and leave it in large writes; larger ones move inside the
// host's copy.

#include <cstdint>

#include "qdv/archive_writer.h"
#include "qdv/host_types.h"
#include "qdv/workers.h"

namespace qdv {

// A member's file, opened for reading, with its length as it stands now;
// or the host's error when it could not be opened.
struct OpenedMember {
  File file;
  std::uint64_t length = 0;
  bool opened = false;
  int host_error = 0;
};

// Where the members' files are. Each worker opens them with its own
// number, so that what a source keeps between one worker's calls (a
// directory held open) is that worker's alone: calls of different workers
// come at once, those of one worker one after another.
class MemberFiles {
public:
  virtual ~MemberFiles() = default;
  // Before any open(), with how many workers there will be.
  virtual void prepare_workers(unsigned workers) = 0;
  // Opens member `index`'s file for reading, for worker `worker` (below
  // the number prepared); the writer closes it.
  virtual OpenedMember open(std::uint32_t index, unsigned worker) = 0;
};

// Writes the header, every member at its offset and the table into `out`,
// an empty file, with up to `workers` workers (with 1, in the calling thread
// alone; never more than 64, nor more than there are runs of members to
// share out). A member's file must hold the length planned. The first failure
// or interrupt stops every worker; the result names an interrupt when one
// arrived, or else the failed member of the lowest index.
WriteResult write_archive_at_offsets(const ArchivePlan& plan, MemberFiles& files, File out,
                                     unsigned workers);

} // namespace qdv
