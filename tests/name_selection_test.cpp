/*
 * Checks which stored names a typed prefix or suffix selects. Each test puts the mode into a
 * RunState, lets prepare_pattern store the typed pattern there, then gives both to
 * entry_name_matches with the name's bytes and length. The first test asks only whether the result
 * is zero, which means selected; the others pin down its sign and that the length given is the
 * limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdvextract/command_line.h"
#include "qdvextract/name_selection.h"

struct SelectionCase {
  RunMode mode;
  const char* pattern; // as typed on the command line
  std::string name;    // as stored
  bool selected;
};

TEST(EntryNameMatches, ComparesFoldedStartOrEndOfTheWholeName) {
  using enum RunMode;
  // Wildcards are plain characters here: `*` as a prefix selects `*A.STI` but not `A.STI`. An
  // empty pattern selects even an empty name. `[` and `{` lie 32 apart, as `A` and `a` do, so
  // folding by one bit without asking for a letter would make them equal.
  const SelectionCase cases[] = {
      {ExtractByPrefix, "TILES", "tiles\\A.STI", true},
      {ExtractByPrefix, "tiles", "TILES\\A.STI", true},
      {ExtractByPrefix, "TILES\\", "TILES\\A.STI", true},
      {ExtractByPrefix, "TILES\\", "TILESET.STI", false},
      {ExtractByPrefix, "TILES", "TILESET.STI", true},
      {ExtractByPrefix, "A.STI", "TILES\\A.STI", false},
      {ExtractByPrefix, "TILES_", "TILES\\A.STI", false},
      {ExtractBySuffix, "sti", "TILES\\A.STI", true},
      {ExtractBySuffix, ".sti", "a.StI", true},
      {ExtractBySuffix, "ti", "A.STI", true},
      {ExtractBySuffix, ".sti", "A.STI.BAK", false},
      {ExtractBySuffix, ".sti", "ASTI", false},
      {ExtractByPrefix, "*", "A.STI", false},
      {ExtractByPrefix, "*", "*A.STI", true},
      {ExtractBySuffix, "?", "A.ST?", true},
      {ExtractBySuffix, "?", "A.STI", false},
      {ExtractByPrefix, "", "anything", true},
      {ExtractBySuffix, "", "", true},
      {ExtractByPrefix, "A.STIX", "A.STI", false},
      {ExtractBySuffix, "XA.STI", "A.STI", false},
      {ExtractByPrefix, "TILES\\A.STI", "tiles\\a.sti", true},
      {ExtractBySuffix, "TILES\\A.STI", "tiles\\a.sti", true},
      // Only A-Z fold: E9 and C9 (e acute in Latin-1, both cases) stay apart.
      {ExtractBySuffix, "\xE9", "CAF\xE9", true},
      {ExtractBySuffix, "\xC9", "CAF\xE9", false},
      {ExtractBySuffix, "\xE9", "CAF\xC9", false},
      {ExtractByPrefix, "[", "{", false},
  };
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    RunState state;
    state.mode = c.mode;
    prepare_pattern(state, c.pattern);
    int result =
        entry_name_matches(state.mode, state.pattern,
                           reinterpret_cast<const unsigned char*>(c.name.data()), c.name.size());
    EXPECT_EQ(result == 0, c.selected);
  }
}

TEST(EntryNameMatches, OrdersByFirstDifferingByteAsUnsigned) {
  RunState state;
  state.mode = RunMode::ExtractByPrefix;
  prepare_pattern(state, "b");
  const unsigned char smaller[] = {'a'};
  // Taken as signed, 0xE0 would be -32, below `b`, and the result would be 1. As unsigned it is
  // 224 against 98, hence -1.
  const unsigned char greater[] = {0xE0};
  EXPECT_EQ(entry_name_matches(state.mode, state.pattern, smaller, 1), 1);
  EXPECT_EQ(entry_name_matches(state.mode, state.pattern, greater, 1), -1);
}

TEST(EntryNameMatches, NeverLooksPastTheNameForALongPattern) {
  RunState state;
  state.mode = RunMode::ExtractByPrefix;
  prepare_pattern(state, "abc");
  // The bytes after the name would match; the name alone is too short.
  const unsigned char memory[] = {'a', 'b', 'c'};
  EXPECT_NE(entry_name_matches(state.mode, state.pattern, memory, 2), 0);
}
