#pragma once

// How many workers the commands that write run with: what -j takes, and
// the default when it is not given, the same for extract, create, update
// and delete. The library takes the count as given, within a cap of its own.

// The most -j takes: more is a slip of the finger.
inline constexpr unsigned most_workers_asked = 1024;

// The most the default takes: the benchmark's sweep of worker counts gains
// little past it, and loses where creations take turns.
inline constexpr unsigned most_default_workers = 8;

// The workers for a run that asks for `asked` (0: the default, the
// processors this process may use, at most most_default_workers).
unsigned workers_for(unsigned asked);
