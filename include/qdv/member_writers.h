#pragma once

// Members written by several workers at once, with everything else as one
// writer going down the table would have it: each member's result comes
// back on the thread that handed it on, in table order, and members whose
// order shows in the files stay in order. Each worker keeps a read-ahead
// window of its own; memory is that and a bounded queue, whatever the
// archive holds. An interrupt stops every worker at its next safe point: a
// member cut short leaves no file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qdv/archive.h"
#include "qdv/member.h"
#include "qdv/output_file.h"
#include "qdv/output_name.h"

namespace qdv {

// A member to write, with what a report of it needs (an Entry points into
// the table reader's block, which moves on before the member is written).
struct MemberWrite {
  std::string name; // as the walk gave it, for the report
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint64_t available = 0;
  bool flat = false;
  std::string flat_name; // with `flat`: the file in the target
  TreePath path;         // otherwise
  bool decided = false;  // `result` is known already (a refused name): nothing is written
  MemberResult result;
};

// The member of `entry`, its name and sizes copied.
MemberWrite member_write_of(const Entry& entry);

// An Entry for copying `member`, its name pointing into it.
Entry entry_of(const MemberWrite& member);

class MemberWriters {
public:
  // Called on the thread that hands members on, once for each, in table order.
  using Report = std::function<void(const MemberWrite&)>;

  // With one worker every member is written on the calling thread, as it
  // is handed on; never more than 64 run.
  MemberWriters(const ArchiveFile& archive, const Directory& root, const ProtectedFiles& keep,
                const OutputOptions& options, unsigned workers, Report report);
  MemberWriters(const MemberWriters&) = delete;
  MemberWriters& operator=(const MemberWriters&) = delete;
  ~MemberWriters();

  // The next member in table order. Reports the members before it that are
  // done meanwhile, and waits for some when the queue is full or the member
  // must wait for an earlier one.
  void write(MemberWrite member);

  // Waits for every member handed on and reports each; the workers end.
  void finish();

  // After an interrupt: members not begun are not written (Interrupted),
  // those being written stop at their next safe point; then as finish().
  void stop();

private:
  // The queue, the threads and the order they keep, in the .cpp alone.
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace qdv
