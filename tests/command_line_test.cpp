/*
 * Checks how the argument vector becomes a run mode, how an invocation path is cut to a display
 * name, and how a search pattern is folded. The functions are called directly, so no archive named
 * here has to exist.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qdvextract/command_line.h"

struct ModeCase {
  std::vector<const char*> arguments; // after the program's name
  RunMode mode;
};

TEST(ParseRunMode, PositionAndCountDecideTogether) {
  // An option counts only in its exact lower-case spelling and with its exact number of arguments;
  // the other rows fall back to List.
  const ModeCase cases[] = {
      {{"a.qdv"}, RunMode::List},
      {{"a.qdv", "-all"}, RunMode::ExtractAll},
      {{"a.qdv", "-ALL"}, RunMode::List},
      {{"a.qdv", "-allx"}, RunMode::List},
      {{"a.qdv", "-n"}, RunMode::List},
      {{"a.qdv", "-e"}, RunMode::List},
      {{"a.qdv", "-all", "x"}, RunMode::List},
      {{"a.qdv", "-n", "TILES"}, RunMode::ExtractByPrefix},
      {{"a.qdv", "-e", "sti"}, RunMode::ExtractBySuffix},
      {{"a.qdv", "-N", "TILES"}, RunMode::List},
      {{"a.qdv", "-x", "y"}, RunMode::List},
      {{"a.qdv", "-e", "sti", "more"}, RunMode::List},
      {{"a.qdv", "-n", "a", "b", "c"}, RunMode::List},
  };
  for (const ModeCase& c : cases) {
    std::vector<const char*> argv = {"qdvextract"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // With a single argument the vector holds two entries, and argv[2] would be out of range.
    SCOPED_TRACE(argv.size() > 2 ? argv[2] : "(none)");
    EXPECT_EQ(parse_run_mode(static_cast<int>(argv.size()), argv.data()), c.mode);
  }
}

TEST(ProgramDisplayName, DropsEverythingUpToTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"qdvextract", "qdvextract"},
      {"C:\\games\\qdvextract.exe", "qdvextract.exe"},
      {"./build/qdvextract", "qdvextract"},
      {"a/b\\c", "c"},
      {"dir\\", ""},
  };
  for (const auto& [invocation, display] : cases) {
    EXPECT_STREQ(program_display_name(invocation), display) << invocation;
  }
}

TEST(PreparePattern, FoldsCapitalsOnlyAndRecordsTheLength) {
  RunState state;
  prepare_pattern(state, "TiLeS\\\xC9.STI");
  EXPECT_EQ(state.pattern, "tiles\\\xC9.sti");
  // Bytes are counted: 5 letters, the backslash, 0xC9 and 4 for ".STI".
  EXPECT_EQ(state.pattern_length, 11);
  prepare_pattern(state, "");
  EXPECT_EQ(state.pattern_length, 0);
}
