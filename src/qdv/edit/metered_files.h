#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frontend/progress.h"
#include "qdv/archive_writer.h"
#include "qdv/layout.h"
#include "qdv/parallel_writer.h"

// Members' files that move the progress line on as each is taken up by a
// worker. Workers count at once; whichever finds the meter free hands it
// what has been counted since, so no worker ever waits for the line.
class MeteredFiles : public qdv::MemberFiles {
public:
  MeteredFiles(qdv::MemberFiles& files, const qdv::ArchivePlan& plan, ProgressMeter& meter)
      : files_(files), plan_(plan), meter_(meter) {}
  void prepare_workers(unsigned workers) override { files_.prepare_workers(workers); }
  qdv::OpenedMember open(std::uint32_t index, unsigned worker) override {
    qdv::OpenedMember opened = files_.open(index, worker);
    members_ += 1;
    bytes_ += plan_.length(index);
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
  qdv::MemberFiles& files_;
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
