#pragma once

// How many workers a command that writes with several runs, the same for
// extraction and creation.

namespace qdv {

// The most the default takes: the benchmark's sweep of worker counts gains
// little past it, and loses where creations take turns.
inline constexpr unsigned most_default_workers = 8;

// The most that ever run, however many are asked for: past it workers only
// wait on each other, and each holds a buffer of its own.
inline constexpr unsigned most_workers = 64;

// The workers for a run that asks for `asked` (0: the default, the
// processors this process may use, at most most_default_workers).
unsigned workers_for(unsigned asked);

} // namespace qdv
