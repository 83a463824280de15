// What qdv diff holds of an archive: the last member of each name, found in
// any case and with either separator, in table order, within the memory it
// promises a member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdv/layout.h"
#include "read/last_members.h"

namespace {

// The entry of a record named `name`, at `index` in the table.
struct Record {
  qdv::EntryRecord record;
  qdv::Entry entry;
  Record(const std::string& name, std::uint32_t index, std::uint32_t offset) {
    record = qdv::make_entry_record(name.data(), name.size(), offset, 1);
    record.bytes[279] = static_cast<unsigned char>(index);
    entry = qdv::describe_entry(record, index, 0xFFFFFFFFu);
  }
};

} // namespace

TEST(LastMembers, TheLastOfEachNameInTableOrderFoundAsLookupsCompare) {
  const std::vector<std::string> table = {"README", "maps\\a.dat", "B", "MAPS/A.DAT", "c", "b"};
  LastMembers members;
  for (std::uint32_t i = 0; i < table.size(); ++i)
    ASSERT_TRUE(members.add(Record(table[i], i, 1000 + i).entry));
  ASSERT_TRUE(members.finish());
  // Each name where its last member stands, with that member's bytes.
  const std::vector<std::string> order = {"README", "MAPS/A.DAT", "c", "b"};
  ASSERT_EQ(members.size(), order.size());
  for (std::size_t place = 0; place < order.size(); ++place)
    EXPECT_EQ(members.at(place).name, order[place]);
  LastMembers::Member found;
  ASSERT_TRUE(members.find("Maps\\A.dat", found));
  EXPECT_EQ(found.name, "MAPS/A.DAT");
  EXPECT_EQ(found.offset, 1003u);
  EXPECT_EQ(static_cast<unsigned char>(found.uninterpreted.back()), 3);
  EXPECT_FALSE(members.find("MAPS", found));
  EXPECT_FALSE(members.find("", found));
}

TEST(LastMembers, ManyNamesCostAtMostSixtyFourBytesEachBesideTheirBytes) {
  const std::uint32_t count = 300000;
  LastMembers members;
  std::size_t name_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = "DATA\\DIR" + std::to_string(i / 1000) + "\\member" + std::to_string(i);
    name_bytes += name.size();
    ASSERT_TRUE(members.add(Record(name, i, i).entry));
  }
  ASSERT_TRUE(members.finish());
  ASSERT_EQ(members.size(), count);
  EXPECT_LE(members.memory_bytes(), 64 * std::size_t{count} + name_bytes);
  LastMembers::Member found;
  for (std::uint32_t i = 0; i < count; i += 997) {
    ASSERT_TRUE(
        members.find("data/dir" + std::to_string(i / 1000) + "/MEMBER" + std::to_string(i), found));
    EXPECT_EQ(found.offset, i);
    EXPECT_EQ(members.at(i).offset, i);
  }
}
