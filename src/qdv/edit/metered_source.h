#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frontend/progress.h"
#include "qdv/archive_writer.h"
#include "qdv/layout.h"

// Members' bytes that move the progress line on as each is taken up by a
// worker. Workers count at once; whichever finds the meter free hands it
// what has been counted since, so no worker ever waits for the line.
class MeteredSource : public qdv::MemberSource {
public:
  MeteredSource(qdv::MemberSource& source, const qdv::ArchivePlan& plan, ProgressMeter& meter)
      : source_(source), plan_(plan), meter_(meter) {}
  std::uint32_t range_last(std::uint32_t index) const override { return source_.range_last(index); }
  void prepare_workers(unsigned workers) override { source_.prepare_workers(workers); }
  qdv::MemberBytes open(std::uint32_t first, std::uint32_t last, unsigned worker) override {
    qdv::MemberBytes opened = source_.open(first, last, worker);
    members_ += last - first + 1;
    bytes_ += plan_.offset(last) + std::uint64_t{plan_.length(last)} - plan_.offset(first);
    std::unique_lock<std::mutex> held(meter_free_, std::try_to_lock);
    if (held.owns_lock()) {
      std::uint64_t members = members_.load();
      std::uint64_t bytes = bytes_.load();
      meter_.advance(members - members_shown_, bytes - bytes_shown_);
      members_shown_ = members;
      bytes_shown_ = bytes;
    }
    return opened;
  }

private:
  qdv::MemberSource& source_;
  const qdv::ArchivePlan& plan_;
  ProgressMeter& meter_;
  std::atomic<std::uint64_t> members_ = 0;
  std::atomic<std::uint64_t> bytes_ = 0;
  std::mutex meter_free_;
  std::uint64_t members_shown_ = 0; // handed to the meter, under meter_free_
  std::uint64_t bytes_shown_ = 0;
};

// The bytes of the plan's members.
inline std::uint64_t planned_bytes(const qdv::ArchivePlan& plan) {
  return plan.end_of_members() - qdv::archive_header_size;
}
