#include <gtest/gtest.h>

#include <cstdint>

#include "frontend/human_size.h"

TEST(HumanSize, RoundsUpAsLsAndDuDo) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1023, "1023"},
      {1024, "1.0K"},
      {1025, "1.1K"}, // up, never down: a size is never shown smaller
      {1536, "1.5K"},
      {10 * 1024 - 1, "10K"},
      {10 * 1024, "10K"},
      {10 * 1024 + 1, "11K"},
      {1024 * 1024 - 1, "1.0M"}, // 1024K goes on to the next unit
      {1024 * 1024, "1.0M"},
      {std::uint64_t{5} << 30, "5.0G"},
      {0xFFFFFFFFull, "4.0G"},
      {0xFFFFFFFFFFFFFFFFull, "16E"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(human_size(c.bytes), c.text) << c.bytes;
}
