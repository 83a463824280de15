#pragma once

#include <cstdint>

#include "qdv/archive_writer.h"
#include "qdv/host_types.h"

namespace qdv {

// Writes the plan's table in blocks of records, at the current position of
// `out`, or at `*at` where `at` is given. Returns the host's error, and in
// `*member` the last record of the block that failed.
int write_table(const ArchivePlan& plan, File out, const std::uint64_t* at, std::uint32_t* member);

} // namespace qdv
