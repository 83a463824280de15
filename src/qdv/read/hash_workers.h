#pragma once

// The SHA-256 of members on several threads, handed back in the order they
// were given. Members go to the workers in runs that lie one after another
// in the archive, so that each worker's read-ahead window serves the small
// ones; a run ends at a few hundred members or a few MiB, whichever comes
// first, so that large members spread over the workers too. At most two
// runs a worker are in hand at once, so memory stays flat however many
// members there are.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qdv/archive.h"

enum class Hashed { Done, Short, Failed };

// A member to hash: where its bytes lie and how many the file holds.
struct HashJob {
  std::uint32_t index; // its place in the table, handed back with it
  std::uint32_t offset;
  std::uint32_t length;
  std::uint64_t available;
};

struct HashResult {
  std::uint32_t index;
  Hashed hashed;
  char digest[64]; // lower-case hexadecimal, when Done
};

// One member's digest into `result`, on the caller's thread.
class MemberHasher {
public:
  MemberHasher();
  ~MemberHasher();
  MemberHasher(const MemberHasher&) = delete;
  MemberHasher& operator=(const MemberHasher&) = delete;
  void hash(const qdv::ArchiveFile& archive, const HashJob& job, HashResult& result);

private:
  struct State;
  std::unique_ptr<State> state_;
};

class HashWorkers {
public:
  // `workers` threads (1: none, the caller's own does the work).
  HashWorkers(const qdv::ArchiveFile& archive, unsigned workers);
  ~HashWorkers();
  HashWorkers(const HashWorkers&) = delete;
  HashWorkers& operator=(const HashWorkers&) = delete;

  // The next member, after those given before. `done` is called, on the
  // caller's thread from add() or finish(), with each result in the order
  // given; `wait` while it waits, to look at the interrupt.
  void add(const HashJob& job);
  // Hands back every result not handed back yet.
  void finish();
  // Stops the workers at once; no more results are handed back.
  void stop();

  std::function<void(const HashResult&)> done;
  std::function<void()> wait;

private:
  struct Run {
    std::vector<HashJob> jobs;
    std::vector<HashResult> results;
    bool hashed = false;
  };
  void work();
  void send_run();
  // Hands back the runs hashed at the front; with `block`, waits for the
  // front one first.
  void hand_back(bool block);

  const qdv::ArchiveFile& archive_;
  std::unique_ptr<MemberHasher> own_; // with no workers
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable run_hashed_;
  std::deque<std::unique_ptr<Run>> runs_; // in the order given
  std::size_t next_to_hash_ = 0;          // in runs_
  std::unique_ptr<Run> filling_;
  std::uint64_t filling_bytes_ = 0;
  std::size_t most_runs_;
  std::atomic<bool> stopping_ = false;
};
