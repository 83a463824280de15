#pragma once

// What the tests that load the fault injector (fault_shim.cpp) share: a
// skip where the build cannot load it, and the tool's options for a rule.

#include <gtest/gtest.h>

#include <string>

#include "support/tool_run.h"

#define SKIP_WITHOUT_FAULT_INJECTION()                                                             \
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults"

namespace fixture {

inline ToolOptions with_fault(const std::string& rule) {
  ToolOptions options;
  options.fault = rule;
  return options;
}

// Stops the tool at the fault and kills it there.
inline ToolOptions killed_at(const std::string& rule) {
  ToolOptions options = with_fault(rule);
  options.kill_when_stopped = true;
  return options;
}

} // namespace fixture
