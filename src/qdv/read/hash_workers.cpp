/*
 * Hashes archive members with SHA-256, on the caller's thread or on workers, and passes the
 * results to `done` in the order the jobs came. add() gathers jobs into a run, send_run() queues
 * it, work() fills in its results, and hand_back() takes hashed runs off the front on the caller's
 * thread. The mutex guards runs_, next_to_hash_ and each run's hashed flag, while filling_ is
 * touched by the caller's thread alone. `done` must be set before the first add(), and finish()
 * must follow the last, or a part-filled run is never hashed.
 */
#include "read/hash_workers.h"

#include <chrono>
#include <cstring>

#include "qdv/member_reader.h"
#include "qdv/read_ahead.h"
#include "read/sha256.h"

namespace {

constexpr std::size_t piece = 1 << 20;
constexpr std::size_t run_members = 256;
constexpr std::uint64_t run_bytes = 4 << 20;

} // namespace

struct MemberHasher::State {
  Sha256 sha;
  std::unique_ptr<char[]> buffer{new char[piece]};
  qdv::ReadAhead ahead;
};

MemberHasher::MemberHasher() : state_(new State) {}
MemberHasher::~MemberHasher() = default;

void MemberHasher::hash(const qdv::ArchiveFile& archive, const HashJob& job, HashResult& result) {
  result.index = job.index;
  result.hashed = Hashed::Done;
  // A member cut short is known from its sizes, so none of it is read; the digest is left unset.
  if (job.available < job.length) {
    result.hashed = Hashed::Short;
    return;
  }
  if (!state_->sha.start()) {
    result.hashed = Hashed::Failed;
    return;
  }
  qdv::MemberReader reader(archive.file, job.offset, job.length, &state_->ahead);
  for (std::size_t got; (got = reader.read(state_->buffer.get(), piece)) > 0;) {
    if (!state_->sha.add(state_->buffer.get(), got)) {
      result.hashed = Hashed::Failed;
      return;
    }
  }
  if (reader.failed()) {
    result.hashed = Hashed::Short;
    return;
  }
  if (!state_->sha.finish(result.digest)) result.hashed = Hashed::Failed;
}

HashWorkers::HashWorkers(const qdv::ArchiveFile& archive, unsigned workers)
    : archive_(archive), most_runs_(2 * std::size_t{workers}) {
  if (workers <= 1) {
    own_ = std::make_unique<MemberHasher>();
    return;
  }
  // Fewer workers than asked when the host gives no more threads.
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  // With not even one thread started, add() hashes each member itself.
  if (threads_.empty()) own_ = std::make_unique<MemberHasher>();
}

HashWorkers::~HashWorkers() { stop(); }

void HashWorkers::stop() {
  {
    // Set under the lock, so that a worker between testing the condition and going to sleep cannot
    // miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  threads_.clear();
}

void HashWorkers::work() {
  MemberHasher hasher;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_ready_.wait(lock, [&] { return stopping_ || next_to_hash_ < runs_.size(); });
    if (stopping_) return;
    // The reference outlives the unlock: the deque holds pointers, and a run leaves it only once
    // hashed is set.
    Run& run = *runs_[next_to_hash_++];
    lock.unlock();
    run.results.resize(run.jobs.size());
    for (std::size_t i = 0; i < run.jobs.size(); ++i) {
      hasher.hash(archive_, run.jobs[i], run.results[i]);
      if (stopping_) return;
    }
    lock.lock();
    run.hashed = true;
    run_hashed_.notify_all();
  }
}

void HashWorkers::add(const HashJob& job) {
  if (own_) {
    HashResult result;
    own_->hash(archive_, job, result);
    done(result);
    return;
  }
  if (!filling_) {
    filling_ = std::make_unique<Run>();
    filling_->jobs.reserve(run_members);
    filling_bytes_ = 0;
  }
  filling_->jobs.push_back(job);
  filling_bytes_ += job.length;
  // 256 small members fill a run, or 4 MiB of them; one member of 5 MiB is sent at once, with
  // whatever came before it.
  if (filling_->jobs.size() == run_members || filling_bytes_ >= run_bytes) send_run();
}

void HashWorkers::send_run() {
  // A run in hand for each worker and one more waiting: the front must be
  // handed back before another is sent.
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (runs_.size() < most_runs_) break;
    }
    hand_back(true);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(std::move(filling_));
  }
  work_ready_.notify_one();
  hand_back(false);
}

void HashWorkers::hand_back(bool block) {
  while (true) {
    std::unique_ptr<Run> front;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (runs_.empty()) return;
      while (block && !runs_.front()->hashed) {
        // Woken now and then to look at the interrupt.
        run_hashed_.wait_for(lock, std::chrono::milliseconds(50));
        if (runs_.front()->hashed) break;
        lock.unlock();
        if (wait) wait();
        lock.lock();
      }
      if (!runs_.front()->hashed) return;
      front = std::move(runs_.front());
      runs_.pop_front();
      // The front was taken by a worker before it was hashed, so the index is at least 1 here;
      // without the step back, the next waiting run would be skipped.
      --next_to_hash_;
    }
    // Called with the mutex free, so the workers go on while the results are used.
    for (const HashResult& result : front->results)
      done(result);
    // Only the first run is waited for; later ones are taken if already hashed.
    block = false;
  }
}

void HashWorkers::finish() {
  if (own_) return;
  if (filling_ && !filling_->jobs.empty()) send_run();
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (runs_.empty()) return;
    }
    hand_back(true);
  }
}
