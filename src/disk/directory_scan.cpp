#include "disk/directory_scan.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "qdv/name_pattern.h"

namespace qdv {

DirectoryListing list_and_examine(const DiskRules& rules, const std::string& path,
                                  const std::string& name) {
  DirectoryListing listing;
  std::vector<platform::DirectoryEntry> found;
  listing.error = platform::list_directory(path.c_str(), &found);
  if (listing.error != 0) return listing;
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  // Each file found from the directory held open, not from the root again.
  Directory held;
  bool holding = rules.examine && platform::open_directory(path.c_str(), &held) == 0;
  listing.entries.reserve(found.size());
  for (platform::DirectoryEntry& entry : found) {
    DirectoryListing::Entry& at = listing.entries.emplace_back();
    at.entry = std::move(entry);
    at.name = name.empty() ? at.entry.name : name + "\\" + at.entry.name;
    if (!rules.excluded.empty()) at.excluded = rules.excludes(at.name);
    if (!walk_judges(at)) continue;
    // A set that converts names converts them on the walk's thread alone.
    if (rules.names == nullptr || !rules.names->converts()) {
      at.refusal = check_stored_name(at.name);
      at.name_judged = true;
      at.key_hash = name_key_hash(at.name);
    }
    if (!rules.examine) continue;
    platform::FileFacts facts =
        holding ? platform::describe_in(held, at.entry.name.c_str())
                : platform::describe_path(joined_path(path, at.entry.name).c_str());
    at.kind = facts.kind;
    at.error = facts.error;
    at.length = facts.length;
    at.identity = facts.identity;
  }
  return listing;
}

struct DirectoryScan::Shared {
  explicit Shared(const DiskRules& rules_) : rules(rules_) {}

  const DiskRules& rules;
  std::mutex lock;
  // A listing done, one to make, room ahead, or the end.
  std::condition_variable changed;
  struct Job {
    std::string path;
    std::string name;
  };
  std::vector<Job> to_list; // the next one last: depth first, as the walk takes them
  enum class State { Queued, Listing, Done };
  struct Slot {
    State state = State::Queued;
    DirectoryListing listing;
  };
  std::unordered_map<std::string, Slot> slots; // by path
  std::size_t held = 0;                        // entries of listings done and not yet taken
  bool stopping = false;
  std::vector<std::thread> threads;

  // Queues the directories of `listing`, the directory at `path`, so that
  // the first of them is listed next. Called with the lock held.
  void queue_directories(const std::string& path, const DirectoryListing& listing) {
    bool queued = false;
    for (auto entry = listing.entries.rbegin(); entry != listing.entries.rend(); ++entry) {
      if (!entry->entry.is_directory || entry->excluded || !entry->entry.exact) continue;
      Job job{joined_path(path, entry->entry.name), entry->name};
      slots[job.path];
      to_list.push_back(std::move(job));
      queued = true;
    }
    if (queued) changed.notify_all();
  }

  void work() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return stopping || (!to_list.empty() && held < ahead_limit); });
      if (stopping) return;
      Job job = std::move(to_list.back());
      to_list.pop_back();
      auto slot = slots.find(job.path);
      // The walk's own thread may have come to it first.
      if (slot == slots.end() || slot->second.state != State::Queued) continue;
      slot->second.state = State::Listing;
      hold.unlock();
      DirectoryListing listing = list_and_examine(rules, job.path, job.name);
      hold.lock();
      queue_directories(job.path, listing);
      held += listing.entries.size();
      slot = slots.find(job.path);
      slot->second.listing = std::move(listing);
      slot->second.state = State::Done;
      changed.notify_all();
    }
  }
};

DirectoryScan::DirectoryScan(const DiskRules& rules, unsigned workers)
    : shared_(std::make_unique<Shared>(rules)) {
  // The walk's thread is one of the workers.
  for (unsigned number = 1; number < workers; ++number) {
    try {
      shared_->threads.emplace_back([shared = shared_.get()] { shared->work(); });
    } catch (const std::exception&) {
      break; // fewer workers list ahead, or none
    }
  }
}

DirectoryScan::~DirectoryScan() {
  {
    std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  for (std::thread& thread : shared_->threads)
    thread.join();
}

DirectoryListing DirectoryScan::take(const std::string& path, const std::string& name) {
  Shared& s = *shared_;
  if (s.threads.empty()) return list_and_examine(s.rules, path, name);
  std::unique_lock<std::mutex> hold(s.lock);
  auto slot = s.slots.find(path);
  if (slot != s.slots.end() && slot->second.state != Shared::State::Queued) {
    // The slot stays where it is while others are added; an iterator may not.
    Shared::Slot* listed = &slot->second;
    s.changed.wait(hold, [&] { return listed->state == Shared::State::Done; });
    DirectoryListing listing = std::move(listed->listing);
    s.slots.erase(path);
    s.held -= listing.entries.size();
    s.changed.notify_all();
    return listing;
  }
  // No worker has begun it: listed here, as soon as the walk needs it.
  if (slot != s.slots.end()) s.slots.erase(slot);
  hold.unlock();
  DirectoryListing listing = list_and_examine(s.rules, path, name);
  hold.lock();
  s.queue_directories(path, listing);
  return listing;
}

} // namespace qdv
