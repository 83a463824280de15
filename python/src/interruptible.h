#pragma once

#include <functional>

// Runs `work` with the interpreter's lock released, on a thread of its
// own, while the calling thread lets Python's signal handlers run every
// few hundredths of a second. A handler that raises (Ctrl-C's
// KeyboardInterrupt) stops the work at its next safe point, as an
// interrupt stops the programs, and its exception is raised once the work
// has ended; else what the work threw is thrown here. Called with the lock
// held.
void run_interruptibly(const std::function<void()>& work);
