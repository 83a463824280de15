#pragma once

// What the POSIX host's own calls need to know of the interrupts.

#include <signal.h>

namespace qdv::platform {

// The signals that interrupt a run, for a call that must hold them off
// between a look at the flag and a wait that takes them again.
sigset_t interrupt_signal_set();

// How many interrupts have reached the thread that writes the run's output,
// directly or passed on from another thread: each of a user's signals
// counts once.
int interrupts_at_output();

} // namespace qdv::platform
