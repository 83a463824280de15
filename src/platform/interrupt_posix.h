#pragma once

// What the POSIX host's own calls need to know of the interrupts.

namespace qdv::platform {

// How many interrupts have reached the thread that writes the run's output,
// directly or passed on from another thread: each of a user's signals
// counts once.
int interrupts_at_output();

} // namespace qdv::platform
