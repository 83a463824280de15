// The writer of every archive. The plan fixes every member's offset before a
// byte is written, so each worker copies whole members straight to their
// places, and the archive is the same bytes whatever the number of workers.
// Small members are read into the worker's buffer (those of an archive
// through a read-ahead window, many in one read) and leave it in large
// writes; larger ones, and runs of members end to end in an archive, move
// inside the host's copy.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/running_workers.h"
#include "platform/host.h"
#include "qdv/archive_writer.h"
#include "qdv/read_ahead.h"

namespace qdv {
namespace {

// Below this a file is read whole into memory: one read and a share of a
// large write cost less than a copy of the kernel's for each file.
constexpr std::uint64_t buffered_file_limit = std::uint64_t{64} << 10;
// A worker's buffer, and the most bytes of members a worker takes at once
// when there are several.
constexpr std::size_t worker_buffer = std::size_t{1} << 20;
// Several batches a worker, so that the workers end about together.
constexpr std::uint64_t batches_per_worker = 4;

// File systems share extents only whole blocks at a time: where the bytes
// lie alike within a block in both files, their whole blocks go in a call
// of their own, the bytes before and after in calls of theirs.
constexpr std::uint64_t shared_block = 4096;

platform::Moved copy_sharing_blocks(File source, std::uint64_t from, File target, std::uint64_t to,
                                    std::uint64_t size) {
  std::uint64_t head = size;
  std::uint64_t blocks = 0;
  if (from % shared_block == to % shared_block) {
    head = std::min(size, (shared_block - from % shared_block) % shared_block);
    blocks = (size - head) / shared_block * shared_block;
  }
  platform::Moved moved;
  for (std::uint64_t piece : {head, blocks, size - head - blocks}) {
    if (piece == 0) continue;
    platform::Moved part =
        platform::copy_range_at(source, from + moved.bytes, target, to + moved.bytes, piece);
    moved.bytes += part.bytes;
    moved.write_error = part.write_error;
    if (part.write_error != 0 || part.bytes < piece) break;
  }
  return moved;
}

// Writes the plan's table in blocks of records at `at`. Returns the host's
// error, and in `*member` the last record of the block that failed.
int write_table(const ArchivePlan& plan, File out, std::uint64_t at, std::uint32_t* member) {
  std::vector<EntryRecord> block;
  block.reserve(table_block_records);
  for (std::uint32_t i = 0; i < plan.count(); ++i) {
    block.push_back(plan.record(i));
    bool last = i + 1 == plan.count();
    if (block.size() < table_block_records && !last) continue;
    std::size_t size = block.size() * sizeof block[0];
    if (int error = platform::write_all_at(out, at, block.data(), size)) {
      *member = i;
      return error;
    }
    at += size;
    block.clear();
  }
  return 0;
}

// The last member of the source's range from `index`, within the plan.
std::uint32_t range_last(const ArchivePlan& plan, const MemberSource& source, std::uint32_t index) {
  return std::clamp(source.range_last(index), index, plan.count() - 1);
}

// The bytes of members `first` to `last`, end to end in the archive.
std::uint64_t span(const ArchivePlan& plan, std::uint32_t first, std::uint32_t last) {
  return plan.offset(last) + std::uint64_t{plan.length(last)} - plan.offset(first);
}

// Where each batch of members starts: runs of consecutive members, which a
// worker takes one at a time. A range of the source is never split, so
// that it goes in one copy, as it would with one worker.
std::vector<std::uint32_t> batch_starts(const ArchivePlan& plan, const MemberSource& source,
                                        unsigned workers) {
  if (workers == 1) return {0};
  std::uint64_t parts = std::uint64_t{workers} * batches_per_worker;
  std::uint64_t total = plan.end_of_members() - archive_header_size;
  std::uint64_t bytes_goal = std::clamp<std::uint64_t>(total / parts, 1, worker_buffer);
  std::uint64_t members_goal = std::max<std::uint64_t>(1, plan.count() / parts);
  std::vector<std::uint32_t> starts;
  std::uint64_t bytes = 0;
  std::uint64_t members = 0;
  for (std::uint32_t i = 0; i < plan.count();) {
    if (members == 0) starts.push_back(i);
    std::uint32_t last = range_last(plan, source, i);
    bytes += span(plan, i, last);
    members += last - i + 1;
    if (bytes >= bytes_goal || members >= members_goal) bytes = members = 0;
    i = last + 1;
  }
  return starts;
}

// What all the workers share: the batches still to take, and the first
// failure, which stops them all.
struct Run {
  Run(const ArchivePlan& plan_, MemberSource& source_, File out_, unsigned workers)
      : plan(plan_), source(source_), out(out_), starts(batch_starts(plan_, source_, workers)) {}

  const ArchivePlan& plan;
  MemberSource& source;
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
      for (std::uint32_t i = run_.starts[batch]; i < end;) {
        if (run_.stop) return;
        if (platform::interrupt_requested()) return run_.fail({WriteOutcome::Interrupted, i, 0});
        std::uint32_t last = std::min(range_last(run_.plan, run_.source, i), end - 1);
        if (WriteResult copied = copy(i, last); copied.outcome != WriteOutcome::Written) {
          return run_.fail(copied);
        }
        i = last + 1;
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

  // Copies the range of members `index` to `last`.
  WriteResult copy(std::uint32_t index, std::uint32_t last) {
    MemberBytes in = run_.source.open(index, last, number_);
    if (!in.opened) return {WriteOutcome::SourceFailed, index, in.host_error};
    WriteResult result = copy_opened(index, last, in);
    if (in.owned) platform::close_file(in.file);
    return result;
  }

  // Room in the buffer for `size` bytes at `at`, straight after what it
  // holds, or the buffer goes first; false when there is no buffer.
  bool buffer_for(std::uint64_t at, std::uint64_t size, std::uint32_t index, WriteResult* flushed) {
    // Without the memory for a buffer, every member goes by the host's copy.
    if (!buffer_ && !buffer_refused_) {
      buffer_.reset(new (std::nothrow) unsigned char[worker_buffer]);
      buffer_refused_ = !buffer_;
    }
    if (!buffer_) return false;
    if (pending_ != 0 && (pending_at_ + pending_ != at || pending_ + size > worker_buffer)) {
      *flushed = flush(index);
      if (flushed->outcome != WriteOutcome::Written) return false;
    }
    if (pending_ == 0) pending_at_ = at;
    return true;
  }

  // Reads a file's `size` bytes at `into`, asking for one more: a file
  // that comes up short or gives the byte past its planned end has
  // changed. Mostly one call of the host, which stops at the file's end.
  static bool read_whole_file(File file, unsigned char* into, std::size_t size, int* error) {
    std::int64_t got = platform::read_once_at(file, 0, into, size + 1);
    if (got > 0 && static_cast<std::size_t>(got) < size) {
      // Cut short before its end (a host may): the rest, as far as it goes.
      std::int64_t rest = platform::read_at(file, static_cast<std::uint64_t>(got), into + got,
                                            size + 1 - static_cast<std::size_t>(got));
      got = rest < 0 ? rest : got + rest;
    }
    *error = got < 0 ? -1 : 0;
    return got == static_cast<std::int64_t>(size);
  }

  WriteResult copy_opened(std::uint32_t index, std::uint32_t last, const MemberBytes& in) {
    const ArchivePlan& plan = run_.plan;
    std::uint64_t at = plan.offset(index);
    std::uint64_t planned = span(plan, index, last);
    if (!in.unexamined) {
      if (in.length != planned) return {WriteOutcome::SourceChanged, index, 0};
      if (planned == 0) return {};
    }
    // Bytes that come up short: a file on disk that changed, or an archive
    // cut short beneath the writer.
    const WriteOutcome short_outcome =
        in.owned ? WriteOutcome::SourceChanged : WriteOutcome::SourceFailed;
    bool alone = last == index;
    bool small = in.owned ? planned < buffered_file_limit : planned < small_member_limit;
    // An unexamined file read here takes a byte past its end in the buffer.
    std::uint64_t room = planned + (in.unexamined ? 1 : 0);
    WriteResult flushed;
    if (alone && small && buffer_for(at, room, index, &flushed)) {
      auto size = static_cast<std::size_t>(planned);
      unsigned char* into = buffer_.get() + pending_;
      if (in.unexamined) {
        int error = 0;
        if (!read_whole_file(in.file, into, size, &error)) {
          return {error != 0 ? WriteOutcome::SourceFailed : WriteOutcome::SourceChanged, index, 0};
        }
        pending_ += size;
        return {};
      }
      std::size_t got = 0;
      const unsigned char* window =
          in.owned ? nullptr : ahead_.bytes_at(in.file, in.offset, size, &got);
      if (window != nullptr) {
        std::memcpy(into, window, got);
      } else {
        std::int64_t read = platform::read_at(in.file, in.offset, into, size);
        if (read < 0) return {WriteOutcome::SourceFailed, index, 0};
        got = static_cast<std::size_t>(read);
      }
      if (got != size) return {short_outcome, index, 0};
      pending_ += size;
      return {};
    }
    if (flushed.outcome != WriteOutcome::Written) return flushed;
    if (in.unexamined) {
      // The host copies these bytes as far as they go: it says first how
      // long the file is now.
      platform::FileFacts now = platform::facts_of(in.file);
      if (now.error != 0) return {WriteOutcome::SourceFailed, index, now.error};
      if (now.kind != platform::FileKind::Plain || now.length != planned) {
        return {WriteOutcome::SourceChanged, index, 0};
      }
      if (planned == 0) return {};
    }
    if (WriteResult out = flush(index); out.outcome != WriteOutcome::Written) return out;
    platform::Moved moved = copy_sharing_blocks(in.file, in.offset, run_.out, at, planned);
    if (moved.write_error != 0) {
      return {platform::interrupt_requested() ? WriteOutcome::Interrupted
                                              : WriteOutcome::OutputFailed,
              index, moved.write_error};
    }
    if (moved.bytes != planned) {
      return {platform::interrupt_requested() ? WriteOutcome::Interrupted : short_outcome, index,
              0};
    }
    return {};
  }

  Run& run_;
  unsigned number_;
  std::unique_ptr<unsigned char[]> buffer_; // made when a member first needs it
  bool buffer_refused_ = false;
  std::uint64_t pending_at_ = 0;
  std::size_t pending_ = 0;
  ReadAhead ahead_; // over the archive of kept members
};

} // namespace

WriteResult write_archive(const ArchivePlan& plan, MemberSource& source, File out,
                          unsigned workers) {
  ArchiveHeader header = plan.header();
  if (int error = platform::write_all_at(out, 0, header.bytes, sizeof header.bytes)) {
    return {WriteOutcome::OutputFailed, 0, error};
  }
  workers = std::clamp(workers, 1u, most_running_workers);
  Run run(plan, source, out, workers);
  auto threads = static_cast<unsigned>(std::clamp<std::size_t>(run.starts.size(), 1, workers));
  source.prepare_workers(threads);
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
  if (int error = write_table(plan, out, plan.end_of_members(), &failed_at)) {
    return {WriteOutcome::OutputFailed, failed_at, error};
  }
  return {};
}

} // namespace qdv
