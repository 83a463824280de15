#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdv/name_pattern.h"

using namespace qdv;

namespace {

bool matches(const char* pattern, const std::string& name) {
  return name_matches_pattern(pattern, reinterpret_cast<const unsigned char*>(name.data()),
                              name.size());
}

} // namespace

TEST(NamePattern, GlobsOverTheWholeFoldedName) {
  struct Case {
    const char* pattern;
    std::string name;
    bool matched;
  };
  const Case cases[] = {
      {"*.sti", "TILES\\GRASS.STI", true}, // `*` crosses separators
      {"tiles\\*", "TILES\\GRASS.STI", true},
      {"tiles/*", "TILES\\GRASS.STI", true}, // either separator matches either
      {"TILES\\*", "tiles/grass.sti", true},
      {"tiles", "TILES\\GRASS.STI", false}, // the whole name, not a prefix
      {"*", "", true},
      {"", "", true},
      {"", "A", false},
      {"?", "A", true},
      {"?", "", false},
      {"??", "A", false},
      {"a*b*c", "AxxBxxC", true},
      {"a*b*c", "AxxBxx", false},
      {"*a", "aaaa", true},
      {"[abc].dat", "B.DAT", true},
      {"[a-c].dat", "D.DAT", false},
      {"[!a-c].dat", "D.DAT", true},
      {"[^a-c].dat", "A.DAT", false},
      {"[A-C].dat", "b.dat", true}, // a range of capitals folds too
      {"[A-C].dat", "B.DAT", true},
      {"[A-C].dat", "d.dat", false},
      {"[A-C].dat", "_.dat", false}, // between C and a unfolded
      {"[a-]", "-", true},           // a `-` before the `]` is itself
      {"[a-]", "A", true},
      {"[a-]", "b", false},
      {"[]]", "]", true}, // `]` first belongs to the set
      {"[*]", "*", true}, // no escape character: a set does it
      {"[*]", "A", false},
      {"[ab", "[ab", true}, // an unclosed `[` is itself
      {"[\\]x", "/x", true},
      {"\xE9", "\xC9", false}, // only A-Z fold
      {"caf\xE9*", "CAF\xE9.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    EXPECT_EQ(matches(c.pattern, c.name), c.matched);
  }
}

TEST(NamePattern, SelectsANameOrEverythingBeneathADirectoryItMatches) {
  // {pattern, name}: each pair of the first list selects, none of the second.
  const char* const selected[][2] = {
      {"MAPS", "MAPS\\A1\\TOWN.DAT"},
      {"maps", "MAPS\\A1\\TOWN.DAT"}, // A-Z folded
      {"maps/a1/", "MAPS\\A1\\TOWN.DAT"},
      {"maps/a1", "MAPS\\A1\\TOWN.DAT"},
      {"maps\\", "maps/a1/x"},
      {"m?ps", "MAPS\\A1\\TOWN.DAT"},
      {"*/a1", "MAPS\\A1\\TOWN.DAT"},
      {"readme.txt", "README.TXT"},
      {"/", "\\X"}, // a leading separator is a level of its own
  };
  const char* const passed[][2] = {
      {"map", "MAPS\\A1\\TOWN.DAT"}, // a directory is whole levels
      {"maps/a", "MAPS\\A1\\TOWN.DAT"},
      {"a1", "MAPS\\A1\\TOWN.DAT"}, // from the first level on
      {"maps/a1/town.dat/", "MAPS\\A1\\TOWN.DAT"},
      {"readme", "README.TXT"},
      {"", "\\X"},
      {"TILES", "TILESET.STI"},
  };
  auto selects = [](const char* pattern, std::string_view name) {
    return pattern_selects_name(pattern, reinterpret_cast<const unsigned char*>(name.data()),
                                name.size());
  };
  for (const auto& [pattern, name] : selected)
    EXPECT_TRUE(selects(pattern, name)) << pattern << " vs " << name;
  for (const auto& [pattern, name] : passed)
    EXPECT_FALSE(selects(pattern, name)) << pattern << " vs " << name;
}

TEST(NamePattern, EqualsComparesWholeNamesWithoutWildcards) {
  struct Case {
    const char* wanted;
    std::string name;
    bool equal;
  };
  const Case cases[] = {
      {"tiles/grass.sti", "TILES\\GRASS.STI", true}, {"TILES\\GRASS.STI", "TILES\\GRASS.STI", true},
      {"*.STI", "TILES\\GRASS.STI", false},          {"*.STI", "*.STI", true},
      {"TILES", "TILES\\GRASS.STI", false},          {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wanted) + " vs " + c.name);
    EXPECT_EQ(
        name_equals(c.wanted, reinterpret_cast<const unsigned char*>(c.name.data()), c.name.size()),
        c.equal);
  }
}

TEST(NamePattern, AnExclusionMatchesTheNameOrADirectoryAboveIt) {
  struct Case {
    std::vector<std::string> patterns;
    std::string name;
    bool matched;
  };
  const Case cases[] = {
      {{"tiles"}, "TILES\\GRASS.STI", true},    // a directory, and all beneath it
      {{"tiles"}, "tiles/deep\\a.sti", true},   // either separator ends a level
      {{"tiles"}, "TILESET.DAT", false},        // a level is whole, not a prefix
      {{"tiles/deep"}, "TILES\\DEEP\\A", true}, // a level below the top
      {{"deep"}, "TILES\\DEEP\\A", false},      // from the top, not any level
      {{"*/deep"}, "TILES\\DEEP\\A", true},
      {{"*.sti"}, "TILES\\GRASS.STI", true}, // the name itself
      {{"a\\"}, "A\\B", false},              // a directory's name has no separator
      {{"none", "a"}, "A\\B", true},         // any of several
      {{}, "A", false},
      {{"*"}, "", true}, // an empty name is a level of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_or_directory_matches(
                  c.patterns, reinterpret_cast<const unsigned char*>(c.name.data()), c.name.size()),
              c.matched);
  }
}
