// Interrupts on POSIX hosts. The handler only notes the signal: removing the
// member being written and handing on the output happen in the run itself,
// at the next safe point, and then the signal is raised again at its default
// action so that the shell sees the process end by it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/host.h"
#include "platform/interrupt_posix.h"

namespace qdv::platform {
namespace {

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by every worker thread as well as set by the handler.
std::atomic<int> pending_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only set a lock-free one");

// The thread that prepared the process, which writes the run's output. The
// kernel may hand a signal of the process to any thread, and one sent to a
// thread stays with it: one that another thread takes is passed on, so that
// a write of this one blocked on a pipe returns too.
pthread_t main_thread;

// Set only on that thread, so each signal is counted once.
std::atomic<int> reached_output = 0;
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only set a lock-free one");

extern "C" void note_interrupt(int signal_number) {
  pending_signal = signal_number;
  if (!pthread_equal(pthread_self(), main_thread)) {
    pthread_kill(main_thread, signal_number);
    return;
  }
  reached_output.fetch_add(1, std::memory_order_relaxed);
}

void ignore(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

} // namespace

void prepare_process() {
  main_thread = pthread_self();
  // Both come back as failed writes (EPIPE, EFBIG), which the run reports.
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
  for (int signal_number : interrupt_signals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    // A job started with the signal ignored (nohup, a background job of a
    // script) keeps it ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a pipe returns, so that the run can
    // stop even when nobody reads what it writes (its output, after a
    // second interrupt).
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
  }
}

sigset_t interrupt_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : interrupt_signals)
    sigaddset(&set, signal_number);
  return set;
}

bool interrupt_requested() { return pending_signal.load(std::memory_order_relaxed) != 0; }

void request_interrupt() { pending_signal = SIGINT; }

void forget_interrupt() { pending_signal = 0; }

int interrupts_at_output() { return reached_output.load(std::memory_order_relaxed); }

void end_as_interrupted() {
  int signal_number = pending_signal.load();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

} // namespace qdv::platform
