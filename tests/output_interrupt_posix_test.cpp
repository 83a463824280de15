// An interrupt that comes while the tool's output is blocked on a full pipe:
// the write the kernel cuts short is carried on, so that what the run
// printed before it stops reaches the reader whole, in whole lines. Only a
// second interrupt gives the rest up. The fault injector (see
// support/fault_shim.cpp) makes the moment exact: a write to standard
// output sends the signal and fails with EINTR, having written nothing, as
// a write blocked on a full pipe does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/fault_injection.h"
#include "support/scratch_archive.h"

namespace {

// The output buffer hands on blocks of this size, filled to the brim, so
// that a block dropped leaves the output cut mid-line.
constexpr std::size_t block = 64 * 1024;

// Many members, each a line of list, of check (a name that climbs out of
// the directory is unsafe) and of sum: output of a dozen blocks and more.
fixture::Archive climbing_members() {
  fixture::Archive archive;
  for (int i = 0; i < 40000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "../member-%06d", i);
    archive.members.push_back({.name = name, .data = ""});
  }
  return archive;
}

} // namespace

TEST(OutputInterrupt, WhatWasPrintedBeforeAnInterruptComesOutWholeAndASecondGivesItUp) {
  SKIP_WITHOUT_FAULT_INJECTION();
  fixture::ScratchArchive qdv(climbing_members());
  // The third block's write is the one cut short.
  const std::string once = "output:3:signal:2,output:3:fail:4";
  // Then the write of that block again, as the reader still takes nothing.
  const std::string twice = once + ",output:4:signal:2,output:4:fail:4";
  // sum's lines come from its hashing threads, handed back in order.
  const std::vector<std::vector<std::string>> commands = {
      {"list", "ARCHIVE"}, {"check", "ARCHIVE"}, {"sum", "ARCHIVE"}};
  for (const auto& words : commands) {
    SCOPED_TRACE(words[0]);
    auto whole = qdv.qdv(words);
    if (words[0] == "sum" && whole.err.find("not built") != std::string::npos) continue;
    std::string full = whole.out;
    ASSERT_GT(full.size(), 8 * block);

    auto run = qdv.qdv(words, fixture::with_fault(once));
    EXPECT_EQ(run.status, 128 + 2);
    EXPECT_EQ(run.err, "");
    // The block the signal cut short, and whatever the run printed until it
    // stopped, in whole lines.
    EXPECT_GE(run.out.size(), 3 * block);
    EXPECT_LT(run.out.size(), full.size());
    EXPECT_EQ(full.compare(0, run.out.size(), run.out), 0);
    EXPECT_EQ(run.out.back(), '\n');

    run = qdv.qdv(words, fixture::with_fault(twice));
    EXPECT_EQ(run.status, 128 + 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, full.substr(0, 2 * block));
  }
}
