// The member a name means: the last of its name as lookups compare names,
// found in any case and with either separator, however far the index grew.
#include <gtest/gtest.h>

#include <string>

#include "qdv/name_index.h"
#include "qdv/name_pattern.h"

using qdv::NameIndex;

TEST(NameIndex, TheLastMemberOfANameIsTheOneItMeans) {
  NameIndex index;
  struct Added {
    const char* name;
    std::uint32_t replaced;
  };
  const Added added[] = {{"Maps\\A.dat", NameIndex::none},
                         {"B", NameIndex::none},
                         {"MAPS/a.DAT", 0},
                         {"b ", NameIndex::none},
                         {"maps\\a.dat2", NameIndex::none}};
  for (const Added& a : added) {
    std::uint32_t replaced = 7;
    index.add(a.name, &replaced);
    EXPECT_EQ(replaced, a.replaced) << a.name;
  }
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

// Names are hashed eight bytes at a time: every byte, at every place in a
// word and in the bytes after the last whole word, must hash as the byte it
// compares as, and bytes that compare apart must not hash alike.
TEST(NameIndex, EveryByteHashesAsItCompares) {
  auto comparable = [](unsigned char byte) -> unsigned char {
    if (byte == '/') return '\\';
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
  };
  for (std::size_t length : {std::size_t{8}, std::size_t{13}, std::size_t{16}}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        auto byte = static_cast<unsigned char>(value);
        // Neighbours that fold themselves, so that a carry into them shows.
        std::string name(length, 'Z');
        name[at] = static_cast<char>(byte);
        std::string folded(length, 'z');
        folded[at] = static_cast<char>(comparable(byte));
        ASSERT_EQ(qdv::name_key_hash(name), qdv::name_key_hash(folded))
            << "byte " << value << " at " << at << " of " << length;
        std::string other = folded;
        other[at] = static_cast<char>(comparable(byte) ^ 0x20);
        if (comparable(static_cast<unsigned char>(other[at])) != comparable(byte)) {
          ASSERT_NE(qdv::name_key_hash(name), qdv::name_key_hash(other))
              << "byte " << value << " at " << at << " of " << length;
        }
      }
    }
  }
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
