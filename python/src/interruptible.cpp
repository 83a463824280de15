#include "interruptible.h"

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/host.h"

namespace py = pybind11;

void run_interruptibly(const std::function<void()>& work) {
  std::mutex lock;
  std::condition_variable ended_signal;
  bool ended = false;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(lock);
    ended = true;
    ended_signal.notify_all();
  });
  bool raised = false;
  for (bool done = false; !done;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> hold(lock);
      done = ended_signal.wait_for(hold, std::chrono::milliseconds(30), [&] { return ended; });
    }
    // Only the main thread runs the handlers; elsewhere this says nothing.
    if (!done && !raised && PyErr_CheckSignals() != 0) {
      raised = true;
      qdv::platform::request_interrupt();
    }
  }
  worker.join();
  if (raised) {
    qdv::platform::forget_interrupt();
    // What the work said of its interruption gives way to the exception.
    throw py::error_already_set();
  }
  if (failure) std::rethrow_exception(failure);
}
