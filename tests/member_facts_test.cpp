// What qdv diff holds of an archive: the name index, and beside it each
// member's facts by its number, the last member of each name found in any
// case and with either separator, within the memory it promises a member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdv/layout.h"
#include "qdv/name_index.h"
#include "read/member_facts.h"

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

// An archive's table as diff holds it.
struct Held {
  qdv::NameIndex names;
  MemberFacts facts;

  void add(const std::string& name, std::uint32_t offset) {
    std::uint32_t index = names.count();
    std::uint32_t replaced = names.find(name);
    ASSERT_EQ(names.add(name), index);
    ASSERT_TRUE(facts.add(Record(name, index, offset).entry, replaced));
  }
  const MemberFacts::Facts* find(const std::string& name) const {
    std::uint32_t member = names.find(name);
    return member == qdv::NameIndex::none ? nullptr : &facts[member];
  }
};

} // namespace

TEST(MemberFacts, TheLastOfEachNameInTableOrderFoundAsLookupsCompare) {
  const std::vector<std::string> table = {"README", "maps\\a.dat", "B", "MAPS/A.DAT", "c", "b"};
  Held held;
  for (std::uint32_t i = 0; i < table.size(); ++i)
    held.add(table[i], 1000 + i);
  // Each name where its last member stands, with that member's bytes.
  std::vector<std::string> order;
  for (std::uint32_t i = 0; i < held.facts.count(); ++i) {
    EXPECT_EQ(held.facts.stands(i), held.names.is_meant(i)) << i;
    if (held.facts.stands(i)) order.emplace_back(held.names.name(i));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"README", "MAPS/A.DAT", "c", "b"}));
  const MemberFacts::Facts* found = held.find("Maps\\A.dat");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->offset, 1003u);
  EXPECT_EQ(found->available, 1u);
  EXPECT_EQ(static_cast<unsigned char>(found->uninterpreted_bytes().back()), 3);
  EXPECT_EQ(held.find("MAPS"), nullptr);
  EXPECT_EQ(held.find(""), nullptr);
}

TEST(MemberFacts, ManyNamesCostAtMostSixtyFourBytesEachBesideTheirBytes) {
  const std::uint32_t count = 300000;
  Held held;
  std::size_t name_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = "DATA\\DIR";
    name += std::to_string(i / 1000);
    name += "\\member";
    name += std::to_string(i);
    name_bytes += name.size();
    held.add(name, i);
  }
  EXPECT_LE(held.names.memory_bytes() + held.facts.memory_bytes(),
            64 * std::size_t{count} + name_bytes);
  for (std::uint32_t i = 0; i < count; i += 997) {
    const MemberFacts::Facts* found =
        held.find("data/dir" + std::to_string(i / 1000) + "/MEMBER" + std::to_string(i));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, i);
  }
}

TEST(MemberFacts, OfOneNameStoredOverAndOverOnlyTheLastBlocksAreHeld) {
  const std::uint32_t count = 300000;
  Held held;
  for (std::uint32_t i = 0; i < count; ++i)
    held.add(i % 2 == 0 ? "Same\\Name" : "same/NAME", i);
  // Only the block of the last member is held; room for one more to spare.
  EXPECT_LE(held.facts.memory_bytes(), 2 * 4096 * (sizeof(MemberFacts::Facts) + 1));
  const MemberFacts::Facts* found = held.find("SAME\\name");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->offset, count - 1);
}
