#pragma once

// What the tests that load the fault injector (fault_shim.cpp) share: a
// skip where the build cannot load it, and the tool's options for a rule.

#include <gtest/gtest.h>

#include <string>

#include "support/archive_builder.h"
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

// Members large enough for the host's copy, one call each, each of its own
// bytes, all in one directory.
inline Archive many_large_members(int count) {
  Archive archive;
  for (int i = 0; i < count; ++i) {
    std::string name = "D\\";
    name += std::to_string(i);
    archive.members.push_back(
        {.name = name, .data = std::string(256 * 1024, static_cast<char>('a' + i % 26))});
  }
  return archive;
}

} // namespace fixture
