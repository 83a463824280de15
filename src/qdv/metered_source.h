#pragma once

#include <cstdint>

#include "progress.h"
#include "qdv/archive_writer.h"
#include "qdv/layout.h"

// A member source that moves the progress line on as each member is copied.
class MeteredSource : public qdv::MemberSource {
public:
  MeteredSource(qdv::MemberSource& source, ProgressMeter& meter) : source_(source), meter_(meter) {}
  qdv::MemberCopy copy(const qdv::ArchivePlan& plan, std::uint32_t index, qdv::File out) override {
    qdv::MemberCopy copied = source_.copy(plan, index, out);
    meter_.advance(1, plan.length(index));
    return copied;
  }

private:
  qdv::MemberSource& source_;
  ProgressMeter& meter_;
};

// The bytes of the plan's members.
inline std::uint64_t planned_bytes(const qdv::ArchivePlan& plan) {
  return plan.end_of_members() - qdv::archive_header_size;
}
