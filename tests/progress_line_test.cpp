// The text of qdv's progress line: its units, the time left and how it
// keeps within the terminal's width.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frontend/progress_line.h"

namespace {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = kib * 1024;
constexpr std::uint64_t gib = mib * 1024;

TEST(ProgressLine, ByteSizesInBinaryUnitsRoundedDown) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // Below ten units one decimal is kept, and from ten on none. Digits are cut, not rounded: 10 *
  // kib - 1 is 9.999 KiB and gives 9.9, gib / 5 is itself cut to a whole byte, so the sum falls
  // just short of 1.2 GiB, and the largest value is just under 16 EiB.
  const std::vector<Case> cases = {
      {0, "0 B"},
      {1023, "1023 B"},
      {kib, "1.0 KiB"},
      {kib + kib / 2, "1.5 KiB"},
      {10 * kib - 1, "9.9 KiB"},
      {10 * kib, "10 KiB"},
      {mib - 1, "1023 KiB"},
      {mib, "1.0 MiB"},
      {301 * mib, "301 MiB"},
      {gib + gib / 5, "1.1 GiB"},
      {gib + gib / 4, "1.2 GiB"},
      {4 * gib - 1, "3.9 GiB"},
      {std::numeric_limits<std::uint64_t>::max(), "15 EiB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLine, TimeLeftRoundedUpInSecondsThenMinutesThenHours) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Each unit runs up to 99 after rounding up: 99.5 s becomes 100 and so moves on to 2 min, and
  // 5941 s is just over 99 min and moves on to 2 h. A negative time counts as none left.
  const std::vector<Case> cases = {
      {-1, "0 s"},        {0, "0 s"},          {0.2, "1 s"},         {2.01, "3 s"},
      {99, "99 s"},       {99.5, "2 min"},     {120, "2 min"},       {121, "3 min"},
      {3600, "60 min"},   {99 * 60, "99 min"}, {99 * 60 + 1, "2 h"}, {7200, "2 h"},
      {7201 + 60, "3 h"}, {86400, "24 h"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(time_left_text(c.seconds), c.text) << c.seconds;
}

TEST(ProgressLine, SaysWhatIsKnownAndLeavesPartsOffFromTheEndToFit) {
  // The 6 s agree with the mean of the two shares done: (0.25 + 0.0617) / 2 is about 0.156, so the
  // whole takes 6.4 s, and the 5.4 s left round up.
  const ProgressFigures running{1234, 20000, 300 * mib, 1200 * mib, 1.0};
  // A quarter of the bytes and a sixteenth of the members in a second.
  const std::string full = "qdv: 1234/20000 members, 300 MiB/1.1 GiB, 300 MiB/s, 6 s left";
  struct Case {
    const char* what;
    ProgressFigures figures;
    std::size_t width;
    std::string line;
  };
  // The parts end at 23, 40, 51 and 61 characters. Width 45 therefore holds the bytes but not the
  // rate, and 39 is one short of the bytes. Only when the members themselves do not fit is a part
  // cut in the middle. With no time elapsed there is neither a rate nor a time left.
  const std::vector<Case> cases = {
      {"all of it", running, 79, full},
      {"just fits", running, full.size(), full},
      {"no time left", running, full.size() - 1,
       "qdv: 1234/20000 members, 300 MiB/1.1 GiB, 300 MiB/s"},
      {"no rate", running, 45, "qdv: 1234/20000 members, 300 MiB/1.1 GiB"},
      {"members alone", running, 39, "qdv: 1234/20000 members"},
      {"members cut", running, 10, "qdv: 1234/"},
      {"no room", running, 0, ""},
      {"nothing done yet", {0, 10, 0, kib, 0}, 79, "qdv: 0/10 members, 0 B/1.0 KiB"},
      {"empty members, time from their count",
       {5, 10, 0, 0, 2.0},
       79,
       "qdv: 5/10 members, 0 B/0 B, 0 B/s, 2 s left"},
      // Counted by bytes alone, this would be "1 s left" with half the
      // members still to come.
      {"many small members at the end",
       {500, 1000, 99 * kib, 100 * kib, 10.0},
       79,
       "qdv: 500/1000 members, 99 KiB/100 KiB, 9.8 KiB/s, 4 s left"},
      {"few large members at the end",
       {999, 1000, 50 * mib, 100 * mib, 10.0},
       79,
       "qdv: 999/1000 members, 50 MiB/100 MiB, 5.0 MiB/s, 4 s left"},
      {"a total of none is no measure",
       {0, 0, 50 * kib, 100 * kib, 1.0},
       79,
       "qdv: 0/0 members, 50 KiB/100 KiB, 50 KiB/s, 1 s left"},
      {"all done",
       {10, 10, kib, kib, 0.5},
       79,
       "qdv: 10/10 members, 1.0 KiB/1.0 KiB, 2.0 KiB/s, 0 s left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = progress_line(c.figures, c.width);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), c.width);
  }
}

} // namespace
