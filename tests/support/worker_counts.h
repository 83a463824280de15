#pragma once

// The worker counts the extraction tables run at: one writer, more workers
// than any table has members, and the default (as many as the CPUs).

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fixture {

inline const std::vector<std::string> worker_counts = {"1", "64", ""};

// For a test's name.
inline std::string worker_count_name(const testing::TestParamInfo<std::string>& info) {
  if (info.param.empty()) return "DefaultWorkers";
  return info.param == "1" ? "OneWriter" : std::string("Workers") + info.param;
}

// `words` with `-j JOBS` after the command word "extract", when JOBS is
// given.
inline std::vector<std::string> with_jobs(std::vector<std::string> words, const std::string& jobs) {
  if (jobs.empty() || words.empty() || words[0] != "extract") return words;
  words.insert(words.begin() + 1, {"-j", jobs});
  return words;
}

} // namespace fixture
