#include "qdv/member_writers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/running_workers.h"
#include "extract/member_schedule.h"
#include "platform/host.h"
#include "qdv/read_ahead.h"

namespace qdv {
namespace {

// Members in flight at most: enough that no worker runs dry while others
// work through a stretch of one directory each, few enough that the queues
// stay within a few MiB however many workers run.
constexpr std::size_t most_in_flight = 8192;

static_assert(most_running_workers <= MemberScheduler::most_workers);

// Members handed on to a worker, and marked done by it, at a time: a
// member at a time, the threads would take turns on the lock and wake each
// other more than they write.
constexpr std::size_t batch = 64;

// Directories held open for the members to come, shared out among the
// writers: a few hundred, and a quarter at most of the files the process
// may have open, so that the files being written always have handles.
// One each at least, as each writer needs.
constexpr std::size_t directories_held = 256;
constexpr std::size_t most_held_by_one = 64;
std::size_t directories_each(unsigned writers) {
  std::size_t budget = std::min(directories_held, platform::open_files_limit() / 4);
  return std::clamp<std::size_t>(budget / std::max(writers, 1u), 1, most_held_by_one);
}

} // namespace

MemberWrite member_write_of(const Entry& entry) {
  MemberWrite member;
  member.name.assign(reinterpret_cast<const char*>(entry.name), entry.name_length);
  member.offset = entry.offset;
  member.length = entry.length;
  member.available = entry.available;
  return member;
}

// The entry borrows the member's name, so it is valid only while that member stays alive and
// unchanged.
Entry entry_of(const MemberWrite& member) {
  Entry entry;
  entry.name = reinterpret_cast<const unsigned char*>(member.name.data());
  entry.name_length = member.name.size();
  entry.offset = member.offset;
  entry.length = member.length;
  entry.available = member.available;
  return entry;
}

struct MemberWriters::State {
  State(const ArchiveFile& archive_, const Directory& root_, const ProtectedFiles& keep_,
        const OutputOptions& options_, unsigned workers, Report report_)
      : archive(archive_), root(root_), keep(keep_), options(options_), report(std::move(report_)),
        scheduler(workers) {}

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
    std::vector<std::size_t> pending; // not handed on yet; the calling thread's
  };

  MemberResult write_now(const MemberWrite& member, ReadAhead& ahead, LastDirectory& last) const;
  void write(MemberWrite member);
  void work(unsigned index);
  // Hands the members pending for `worker` on to it.
  void hand_on(Worker& worker);
  // Reports the earliest member not reported yet, waiting for it.
  void report_earliest();
  void finish();

  const ArchiveFile& archive;
  const Directory& root;
  const ProtectedFiles& keep;
  OutputOptions options;
  Report report;
  ReadAhead ahead; // for writing on the calling thread
  LastDirectory last;
  MemberScheduler scheduler;
  // The levels of the last tree member whose footprint was worked out in
  // full, and that footprint: its neighbours in the table share them.
  std::vector<std::string> last_levels{std::string(1, '\0')};
  MemberFootprint last_footprint;

  std::mutex lock;
  std::condition_variable done;
  bool waiting = false;    // for done
  bool stopping = false;   // members not begun are not written
  bool ending = false;     // the workers end when their queues are empty
  std::vector<Slot> slots; // a ring: member n in slot n % size
  std::uint64_t handed = 0;
  std::uint64_t reported = 0;
  std::vector<Worker> workers;
};

MemberWriters::MemberWriters(const ArchiveFile& archive, const Directory& root,
                             const ProtectedFiles& keep, const OutputOptions& options,
                             unsigned workers, Report report) {
  workers = std::min(workers, most_running_workers);
  state_ = std::make_unique<State>(archive, root, keep, options, workers, std::move(report));
  state_->last.most = directories_each(1);
  if (workers <= 1) return;
  State& state = *state_;
  state.slots.resize(most_in_flight);
  state.workers = std::vector<State::Worker>(workers);
  for (unsigned index = 0; index < workers; ++index)
    state.workers[index].thread = std::thread([&state, index] { state.work(index); });
}

MemberWriters::~MemberWriters() { finish(); }

void MemberWriters::write(MemberWrite member) { state_->write(std::move(member)); }

void MemberWriters::finish() { state_->finish(); }

void MemberWriters::stop() {
  {
    std::lock_guard<std::mutex> held(state_->lock);
    state_->stopping = true;
  }
  finish();
}

MemberResult MemberWriters::State::write_now(const MemberWrite& member, ReadAhead& window,
                                             LastDirectory& directory) const {
  Entry entry = entry_of(member);
  if (member.flat) {
    return write_member_file_in(archive, entry, root, member.flat_name.c_str(), keep, options,
                                &window);
  }
  return write_member_tree_file(archive, entry, root, member.path, keep, options, &window,
                                &directory);
}

void MemberWriters::State::write(MemberWrite member) {
  if (workers.empty()) {
    if (!member.decided) member.result = write_now(member, ahead, last);
    report(member);
    return;
  }
  while (handed - reported == slots.size())
    report_earliest();
  // Worked out in the free slot, whose memory is used again.
  Slot& slot = slots[handed % slots.size()];
  MemberFootprint& footprint = slot.footprint;
  unsigned worker = 0;
  if (!member.decided) {
    if (member.flat) {
      footprint = flat_footprint(member.flat_name);
    } else if (member.path.levels == last_levels) {
      footprint_beside(last_footprint, member.path, footprint);
    } else {
      footprint = tree_footprint(member.path);
      last_levels = member.path.levels;
      last_footprint = footprint;
    }
    while ((worker = scheduler.place(footprint, member.available)) == MemberScheduler::must_wait)
      report_earliest();
  }
  slot.member = std::move(member);
  slot.worker = worker;
  std::size_t index = handed % slots.size();
  ++handed;
  // A slot is no worker's until it is handed on, under the lock.
  slot.done = slot.member.decided;
  if (slot.done) return;
  Worker& to = workers[worker];
  to.pending.push_back(index);
  if (to.pending.size() >= batch) hand_on(to);
}

void MemberWriters::State::hand_on(Worker& worker) {
  if (worker.pending.empty()) return;
  std::lock_guard<std::mutex> held(lock);
  // A worker with members queued is not waiting.
  bool idle = worker.queue.empty();
  worker.queue.insert(worker.queue.end(), worker.pending.begin(), worker.pending.end());
  worker.pending.clear();
  if (idle) worker.wake.notify_one();
}

void MemberWriters::State::report_earliest() {
  Slot& slot = slots[reported % slots.size()];
  {
    std::unique_lock<std::mutex> held(lock);
    if (!slot.done) {
      held.unlock();
      for (Worker& worker : workers)
        hand_on(worker);
      held.lock();
    }
    waiting = true;
    done.wait(held, [&] { return slot.done; });
    waiting = false;
  }
  // A slot that is done is no worker's any more.
  if (!slot.member.decided) scheduler.done(slot.footprint, slot.worker);
  ++reported;
  report(slot.member);
}

void MemberWriters::State::work(unsigned index) {
  Worker& self = workers[index];
  ReadAhead window;
  LastDirectory directory;
  directory.most = directories_each(static_cast<unsigned>(workers.size()));
  std::vector<std::size_t> taken;
  std::unique_lock<std::mutex> held(lock);
  while (true) {
    self.wake.wait(held, [&] { return !self.queue.empty() || ending; });
    if (self.queue.empty()) return;
    std::size_t count = std::min(self.queue.size(), batch);
    taken.assign(self.queue.begin(), self.queue.begin() + static_cast<std::ptrdiff_t>(count));
    self.queue.erase(self.queue.begin(), self.queue.begin() + static_cast<std::ptrdiff_t>(count));
    bool skip = stopping;
    held.unlock();
    for (std::size_t index : taken) {
      Slot& slot = slots[index];
      if (skip || platform::interrupt_requested()) {
        slot.member.result = MemberResult{};
        slot.member.result.outcome = MemberOutcome::Interrupted;
      } else {
        slot.member.result = write_now(slot.member, window, directory);
      }
    }
    held.lock();
    for (std::size_t index : taken)
      slots[index].done = true;
    if (waiting) done.notify_one();
  }
}

void MemberWriters::State::finish() {
  if (workers.empty()) return;
  for (Worker& worker : workers)
    hand_on(worker);
  while (reported < handed)
    report_earliest();
  {
    std::lock_guard<std::mutex> held(lock);
    ending = true;
  }
  for (Worker& worker : workers) {
    worker.wake.notify_one();
    worker.thread.join();
  }
  workers.clear();
}

} // namespace qdv
