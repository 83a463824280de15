#include <gtest/gtest.h>

#include <string>

#include "extract/output_name.h"

struct OutputNameCase {
  std::string stored;
  std::string output;
  bool usable;
};

TEST(FlattenEntryName, TurnsSeparatorsIntoUnderscoresAndRefusesHostNames) {
  const OutputNameCase cases[] = {
      {"TILES\\A.STI", "TILES_A.STI", true},
      {"plain.txt", "plain.txt", true},
      {"MiXeD\\CaSe", "MiXeD_CaSe", true},
      {"a/b\\c", "a_b_c", true},
      {"..\\..\\x", ".._.._x", true},
      {"/etc/x", "_etc_x", true},
      {"a/../../b", "a_.._.._b", true},
      {"\\", "_", true},
      {".hidden", ".hidden", true},
      {"", "", false},
      {".", ".", false},
      {"..", "..", false},
      {"...", "...", true},
      {std::string("\xE9\x80\x01", 3), std::string("\xE9\x80\x01", 3), true},
  };
  for (const OutputNameCase& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string output;
    bool usable = flatten_entry_name(reinterpret_cast<const unsigned char*>(c.stored.data()),
                                     c.stored.size(), output);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(usable, c.usable);
  }
}
