#include "qdv/member_writers.h"

#include "platform/host.h"

namespace qdv {
namespace {

// Members a worker may have queued: enough that none runs dry while the
// table is read and the results reported, few enough that the queue stays
// small beside the read-ahead window.
constexpr std::size_t queued_per_worker = 128;

} // namespace

MemberWrite member_write_of(const Entry& entry) {
  MemberWrite member;
  member.name.assign(reinterpret_cast<const char*>(entry.name), entry.name_length);
  member.offset = entry.offset;
  member.length = entry.length;
  member.available = entry.available;
  return member;
}

Entry entry_of(const MemberWrite& member) {
  Entry entry;
  entry.name = reinterpret_cast<const unsigned char*>(member.name.data());
  entry.name_length = member.name.size();
  entry.offset = member.offset;
  entry.length = member.length;
  entry.available = member.available;
  return entry;
}

MemberWriters::MemberWriters(const ArchiveFile& archive, const Directory& root,
                             const ProtectedFiles& keep, const OutputOptions& options,
                             unsigned workers, Report report)
    : archive_(archive), root_(root), keep_(keep), options_(options), report_(std::move(report)),
      scheduler_(workers) {
  if (workers <= 1) return;
  slots_.resize(workers * queued_per_worker);
  workers_ = std::vector<Worker>(workers);
  for (unsigned index = 0; index < workers; ++index)
    workers_[index].thread = std::thread([this, index] { work(index); });
}

MemberWriters::~MemberWriters() { finish(); }

MemberResult MemberWriters::write_now(const MemberWrite& member, ReadAhead& ahead,
                                      LastDirectory& last) const {
  Entry entry = entry_of(member);
  if (member.flat) {
    return write_member_file_in(archive_, entry, root_, member.flat_name.c_str(), keep_, options_,
                                &ahead);
  }
  return write_member_tree_file(archive_, entry, root_, member.path, keep_, options_, &ahead,
                                &last);
}

void MemberWriters::write(MemberWrite member) {
  if (workers_.empty()) {
    if (!member.decided) member.result = write_now(member, ahead_, last_);
    report_(member);
    return;
  }
  while (handed_ - reported_ == slots_.size())
    report_earliest();
  MemberFootprint footprint;
  unsigned worker = 0;
  if (!member.decided) {
    footprint = member.flat ? flat_footprint(member.flat_name) : tree_footprint(member.path);
    while ((worker = scheduler_.place(footprint, member.available)) == MemberScheduler::must_wait)
      report_earliest();
  }
  Slot& slot = slots_[handed_ % slots_.size()];
  slot.member = std::move(member);
  slot.footprint = std::move(footprint);
  slot.worker = worker;
  std::size_t index = handed_ % slots_.size();
  ++handed_;
  std::lock_guard<std::mutex> held(lock_);
  slot.done = slot.member.decided;
  if (!slot.done) {
    workers_[worker].queue.push_back(index);
    workers_[worker].wake.notify_one();
  }
}

void MemberWriters::report_earliest() {
  Slot& slot = slots_[reported_ % slots_.size()];
  {
    std::unique_lock<std::mutex> held(lock_);
    waiting_ = true;
    done_.wait(held, [&] { return slot.done; });
    waiting_ = false;
  }
  // A slot that is done is no worker's any more.
  if (!slot.member.decided) scheduler_.done(slot.footprint, slot.worker);
  ++reported_;
  report_(slot.member);
}

void MemberWriters::work(unsigned index) {
  Worker& self = workers_[index];
  ReadAhead ahead;
  LastDirectory last;
  std::unique_lock<std::mutex> held(lock_);
  while (true) {
    self.wake.wait(held, [&] { return !self.queue.empty() || ending_; });
    if (self.queue.empty()) return;
    Slot& slot = slots_[self.queue.front()];
    self.queue.pop_front();
    bool skip = stopping_;
    held.unlock();
    if (skip || platform::interrupt_requested()) {
      slot.member.result = MemberResult{};
      slot.member.result.outcome = MemberOutcome::Interrupted;
    } else {
      slot.member.result = write_now(slot.member, ahead, last);
    }
    held.lock();
    slot.done = true;
    if (waiting_) done_.notify_one();
  }
}

void MemberWriters::finish() {
  if (workers_.empty()) return;
  while (reported_ < handed_)
    report_earliest();
  {
    std::lock_guard<std::mutex> held(lock_);
    ending_ = true;
  }
  for (Worker& worker : workers_) {
    worker.wake.notify_one();
    worker.thread.join();
  }
  workers_.clear();
}

void MemberWriters::stop() {
  {
    std::lock_guard<std::mutex> held(lock_);
    stopping_ = true;
  }
  finish();
}

} // namespace qdv
