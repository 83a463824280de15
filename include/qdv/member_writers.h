#pragma once

// Members written by several workers at once, with everything else as one
// writer going down the table would have it: each member's result comes
// back on the thread that handed it on, in table order, and members whose
// order shows in the files stay in order (see member_schedule.h). Each
// worker keeps a read-ahead window of its own; memory is that and a
// bounded queue, whatever the archive holds. An interrupt stops every
// worker at its next safe point: a member cut short leaves no file.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qdv/archive.h"
#include "qdv/member.h"
#include "qdv/member_schedule.h"
#include "qdv/output_file.h"
#include "qdv/output_name.h"
#include "qdv/read_ahead.h"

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
  // is handed on.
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
  struct Slot {
    MemberWrite member;
    MemberFootprint footprint;
    unsigned worker = 0;
    bool done = false;
  };
  struct Worker {
    std::deque<std::size_t> queue; // slots, in table order
    std::condition_variable wake;
    std::thread thread;
  };

  MemberResult write_now(const MemberWrite& member, ReadAhead& ahead, LastDirectory& last) const;
  void work(unsigned index);
  // Reports the earliest member not reported yet, waiting for it.
  void report_earliest();

  const ArchiveFile& archive_;
  const Directory& root_;
  const ProtectedFiles& keep_;
  OutputOptions options_;
  Report report_;
  ReadAhead ahead_; // for writing on the calling thread
  LastDirectory last_;
  MemberScheduler scheduler_;

  std::mutex lock_;
  std::condition_variable done_;
  bool waiting_ = false;    // for done_
  bool stopping_ = false;   // members not begun are not written
  bool ending_ = false;     // the workers end when their queues are empty
  std::vector<Slot> slots_; // a ring: member n in slot n % size
  std::uint64_t handed_ = 0;
  std::uint64_t reported_ = 0;
  std::vector<Worker> workers_;
};

} // namespace qdv
