#pragma once

namespace qdv {

// The most workers that ever run at once, however many are asked for, in
// extraction and in writing an archive: past it workers only wait on each
// other, and each holds a buffer of its own.
inline constexpr unsigned most_running_workers = 64;

} // namespace qdv
