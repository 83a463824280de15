#include "qdv/parallel_writer.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "table_writing.h"

namespace qdv {
namespace {

// Below this a member is read whole into memory: one read and a share of a
// large write cost less than a copy of the kernel's for each file.
constexpr std::uint64_t buffered_member_limit = std::uint64_t{64} << 10;
// A worker's buffer, and the most bytes of members a worker takes at once.
constexpr std::size_t worker_buffer = std::size_t{1} << 20;
// Several batches a worker, so that the workers end about together.
constexpr std::uint64_t batches_per_worker = 4;

// Where each batch of members starts: runs of consecutive members, which a
// worker takes one at a time.
std::vector<std::uint32_t> batch_starts(const ArchivePlan& plan, unsigned workers) {
  std::uint64_t parts = workers == 1 ? 1 : std::uint64_t{workers} * batches_per_worker;
  std::uint64_t total = plan.end_of_members() - archive_header_size;
  std::uint64_t bytes_goal = std::clamp<std::uint64_t>(total / parts, 1, worker_buffer);
  std::uint64_t members_goal = std::max<std::uint64_t>(1, plan.count() / parts);
  std::vector<std::uint32_t> starts;
  std::uint64_t bytes = 0;
  std::uint64_t members = 0;
  for (std::uint32_t i = 0; i < plan.count(); ++i) {
    if (members == 0) starts.push_back(i);
    bytes += plan.length(i);
    ++members;
    if (bytes >= bytes_goal || members >= members_goal) bytes = members = 0;
  }
  return starts;
}

// What all the workers share: the batches still to take, and the first
// failure, which stops them all.
struct Run {
  Run(const ArchivePlan& plan_, MemberFiles& files_, File out_, unsigned workers)
      : plan(plan_), files(files_), out(out_), starts(batch_starts(plan_, workers)) {}

  const ArchivePlan& plan;
  MemberFiles& files;
  File out;
  std::vector<std::uint32_t> starts;
  std::atomic<std::size_t> next_batch = 0;
  std::atomic<bool> stop = false;
  std::mutex failure_lock;
  bool failed = false;
  WriteResult failure;

  void fail(const WriteResult& result) {
    std::lock_guard<std::mutex> hold(failure_lock);
    if (!failed || result.member < failure.member) failure = result;
    failed = true;
    stop = true;
  }
};

class Worker {
public:
  Worker(Run& run, unsigned number) : run_(run), number_(number) {}

  void work() {
    for (;;) {
      std::size_t batch = run_.next_batch.fetch_add(1);
      if (batch >= run_.starts.size()) break;
      std::uint32_t end =
          batch + 1 < run_.starts.size() ? run_.starts[batch + 1] : run_.plan.count();
      for (std::uint32_t i = run_.starts[batch]; i < end; ++i) {
        if (run_.stop) return;
        if (platform::interrupt_requested()) return run_.fail({WriteOutcome::Interrupted, i, 0});
        if (WriteResult copied = copy(i); copied.outcome != WriteOutcome::Written) {
          return run_.fail(copied);
        }
      }
      if (WriteResult flushed = flush(end - 1); flushed.outcome != WriteOutcome::Written) {
        return run_.fail(flushed);
      }
    }
  }

private:
  WriteResult flush(std::uint32_t member) {
    if (pending_ == 0) return {};
    int error = platform::write_all_at(run_.out, pending_at_, buffer_.get(), pending_);
    pending_ = 0;
    if (error == 0) return {};
    return {platform::interrupt_requested() ? WriteOutcome::Interrupted
                                            : WriteOutcome::OutputFailed,
            member, error};
  }

  WriteResult copy(std::uint32_t index) {
    OpenedMember in = run_.files.open(index, number_);
    if (!in.opened) return {WriteOutcome::SourceFailed, index, in.host_error};
    WriteResult result = copy_opened(index, in);
    platform::close_file(in.file);
    return result;
  }

  WriteResult copy_opened(std::uint32_t index, const OpenedMember& in) {
    const ArchivePlan& plan = run_.plan;
    std::uint32_t length = plan.length(index);
    if (in.length != length) return {WriteOutcome::SourceChanged, index, 0};
    if (length == 0) return {};
    std::uint64_t at = plan.offset(index);
    // Without the memory for a buffer, every member goes by the host's copy.
    if (!buffer_ && !buffer_refused_ && length < buffered_member_limit) {
      buffer_.reset(new (std::nothrow) unsigned char[worker_buffer]);
      buffer_refused_ = !buffer_;
    }
    if (buffer_ && length < buffered_member_limit) {
      // Straight after what the buffer holds, or the buffer goes first.
      if (pending_ != 0 && (pending_at_ + pending_ != at || pending_ + length > worker_buffer)) {
        if (WriteResult flushed = flush(index); flushed.outcome != WriteOutcome::Written) {
          return flushed;
        }
      }
      if (pending_ == 0) pending_at_ = at;
      std::int64_t got = platform::read_at(in.file, 0, buffer_.get() + pending_, length);
      if (got < 0) return {WriteOutcome::SourceFailed, index, 0};
      if (static_cast<std::uint64_t>(got) != length) return {WriteOutcome::SourceChanged, index, 0};
      pending_ += length;
      return {};
    }
    if (WriteResult flushed = flush(index); flushed.outcome != WriteOutcome::Written) {
      return flushed;
    }
    platform::Moved moved = platform::copy_range_at(in.file, 0, run_.out, at, length);
    if (platform::interrupt_requested()) return {WriteOutcome::Interrupted, index, 0};
    if (moved.write_error != 0) return {WriteOutcome::OutputFailed, index, moved.write_error};
    if (moved.bytes != length) return {WriteOutcome::SourceChanged, index, 0};
    return {};
  }

  Run& run_;
  unsigned number_;
  std::unique_ptr<unsigned char[]> buffer_; // made when a member first needs it
  bool buffer_refused_ = false;
  std::uint64_t pending_at_ = 0;
  std::size_t pending_ = 0;
};

} // namespace

WriteResult write_archive_at_offsets(const ArchivePlan& plan, MemberFiles& files, File out,
                                     unsigned workers) {
  ArchiveHeader header = plan.header();
  if (int error = platform::write_all_at(out, 0, header.bytes, sizeof header.bytes)) {
    return {WriteOutcome::OutputFailed, 0, error};
  }
  workers = std::clamp(workers, 1u, most_workers);
  Run run(plan, files, out, workers);
  auto threads = static_cast<unsigned>(std::clamp<std::size_t>(run.starts.size(), 1, workers));
  files.prepare_workers(threads);
  std::vector<std::thread> helpers;
  // The calling thread is worker 0; a thread the host will not start
  // leaves the batches to the others.
  for (unsigned number = 1; number < threads; ++number) {
    try {
      helpers.emplace_back([&run, number] { Worker(run, number).work(); });
    } catch (const std::exception&) {
      break;
    }
  }
  Worker(run, 0).work();
  for (std::thread& helper : helpers)
    helper.join();
  if (platform::interrupt_requested()) return {WriteOutcome::Interrupted, 0, 0};
  if (run.failed) return run.failure;
  std::uint32_t failed_at = 0;
  std::uint64_t table_at = plan.end_of_members();
  if (int error = write_table(plan, out, &table_at, &failed_at)) {
    return {WriteOutcome::OutputFailed, failed_at, error};
  }
  return {};
}

} // namespace qdv
