// The member a name means: the last of its name as lookups compare names,
// found in any case and with either separator, however far the index grew.
#include <gtest/gtest.h>

#include <string>

#include "qdv/name_index.h"

using qdv::NameIndex;

TEST(NameIndex, TheLastMemberOfANameIsTheOneItMeans) {
  NameIndex index;
  for (const char* name : {"Maps\\A.dat", "B", "MAPS/a.DAT", "b ", "maps\\a.dat2"})
    index.add(name);
  struct Case {
    const char* name;
    std::uint32_t member;
  };
  const Case cases[] = {
      {"maps\\a.dat", 2},
      {"MAPS\\A.DAT", 2},
      {"maps/a.dat", 2},
      {"b", 1},
      {"b ", 3},
      {"maps\\a.dat2", 4},
      {"maps_a.dat", NameIndex::none},
      {"", NameIndex::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(index.find(c.name), c.member);
  }
  EXPECT_FALSE(index.is_meant(0)); // member 2 stands in its place
  EXPECT_TRUE(index.is_meant(2));
  // Each member's name as stored, the ones no longer meant too.
  EXPECT_EQ(index.name(0), "Maps\\A.dat");
  EXPECT_EQ(index.name(2), "MAPS/a.DAT");
  EXPECT_EQ(index.count(), 5u);
}

TEST(NameIndex, EveryNameIsFoundAfterTheIndexHasGrownManyTimes) {
  NameIndex empty;
  EXPECT_EQ(empty.find("A"), NameIndex::none);
  NameIndex index;
  const std::uint32_t members = 20000;
  auto name_of = [](std::uint32_t i) {
    std::string name = "Dir\\File";
    name += std::to_string(i % 15000);
    return name;
  };
  for (std::uint32_t i = 0; i < members; ++i)
    ASSERT_EQ(index.add(name_of(i)), i);
  for (std::uint32_t i = 0; i < members; ++i) {
    std::string upper = name_of(i);
    for (char& c : upper)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Names 0..4999 were added twice: the second time means them.
    std::uint32_t meant = i % 15000 < members - 15000 ? i % 15000 + 15000 : i;
    ASSERT_EQ(index.find(upper), meant) << upper;
    EXPECT_EQ(index.is_meant(i), meant == i) << i;
  }
  EXPECT_EQ(index.find("Dir\\File15000"), NameIndex::none);
}

TEST(NameIndex, ManyMembersCostTheirNamesAndTwoDozenBytesEach) {
  NameIndex index;
  const std::uint32_t members = 100000;
  std::size_t name_bytes = 0;
  for (std::uint32_t i = 0; i < members; ++i) {
    // Built a piece at a time: mingw's GCC takes a chain of + for an overlap.
    std::string name = "D";
    name += std::to_string(i % 97);
    name += "\\F";
    name += std::to_string(i);
    name_bytes += name.size();
    index.add(name);
  }
  // The names, and for each member where its name ends and its slot, with
  // the room left from growing them.
  EXPECT_LE(index.memory_bytes(), 2 * name_bytes + std::size_t{24} * members);
}
