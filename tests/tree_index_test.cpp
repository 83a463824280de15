// The mount's tree index on its own: a directory of 100,000 members found
// name by name within the memory it promises, and names that fold together
// with ignore_case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mount/tree_index.h"
#include "qdv/archive.h"
#include "qdv/host_types.h"
#include "qdv/name_charset.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace {

struct NoNotes : qdv::mount::IndexNotes {
  void left_out(const qdv::Entry& entry, qdv::mount::LeftOut why, qdv::TreeVerdict,
                std::size_t) override {
    ++left;
    left_out_as.push_back(why);
    left_out_names.emplace_back(reinterpret_cast<const char*>(entry.name), entry.name_length);
  }
  void damaged(const qdv::Entry&) override {}
  int left = 0;
  std::vector<qdv::mount::LeftOut> left_out_as;
  std::vector<std::string> left_out_names;
};

// The index of an archive of `members`, built as the mount builds it.
struct Indexed {
  // Declared first and so destroyed last: the directory is removed after the file and index
  // objects are gone.
  fixture::ScratchDirectory scratch;
  qdv::ArchiveFile file;
  qdv::mount::TreeIndex index;
  NoNotes notes;

  Indexed(const fixture::Archive& archive, bool fold, const qdv::NameCharset* names = nullptr) {
    std::string path = scratch / "a.qdv";
    EXPECT_TRUE(fixture::write_file(path, fixture::build_archive(archive)));
    EXPECT_EQ(qdv::open_archive_file(path.c_str(), file).status, qdv::ArchiveOpen::Opened);
    qdv::EntryReader reader;
    EXPECT_EQ(reader.open(file), qdv::TableStatus::Ready);
    EXPECT_EQ(index.build(reader, file.length, fold, notes, names), qdv::TableStatus::Ready);
  }

  // The node at `path`, levels joined by '/', or no_node.
  std::uint32_t at(const std::string& path) const {
    std::uint32_t node = qdv::mount::root_node;
    std::size_t start = 0;
    // A missing level ends the walk, so no lookup starts from no_node.
    while (node != qdv::mount::no_node) {
      std::size_t end = path.find('/', start);
      // For the last level end is npos, and substr cuts the huge length down to what is left.
      // "TEXTURES/WALL_1.STI" looks up "TEXTURES" under the root, then "WALL_1.STI" under that
      // node.
      node = index.find(node, std::string_view(path).substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return node;
  }
};

} // namespace

TEST(TreeIndex, LargeDirectoryIsFoundNameByNameWithinItsMemory) {
  fixture::Archive archive;
  std::size_t name_bytes = 0;
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    archive.members.push_back({.name = "TEXTURES\\WALL_" + std::to_string(i) + ".STI"});
    name_bytes += archive.members.back().name.size();
  }
  Indexed x(archive, false);
  // The two extra nodes are the root and TEXTURES, which all the members share.
  ASSERT_EQ(x.index.size(), std::size_t{count} + 2);
  // Steps of 997 sample 101 names, from 0 to 99700.
  for (int i = 0; i < count; i += 997)
    EXPECT_NE(x.at("TEXTURES/WALL_" + std::to_string(i) + ".STI"), qdv::mount::no_node) << i;
  // One past the last member, which is number 99999.
  EXPECT_EQ(x.at("TEXTURES/WALL_100000.STI"), qdv::mount::no_node);
  EXPECT_EQ(x.at("textures/WALL_1.STI"), qdv::mount::no_node);
  // The bound is 64 bytes a member plus the stored names, counted with their TEXTURES prefix.
  EXPECT_LE(x.index.memory_bytes(), 64 * std::size_t{count} + name_bytes);
  const qdv::mount::Node& directory = x.index.node(x.at("TEXTURES"));
  // An ASSERT, because the lookup of the last child below relies on this count.
  ASSERT_EQ(directory.count, std::uint32_t{count});
  // Listed in table order.
  EXPECT_EQ(x.index.name(x.index.node(x.index.children(directory)[count - 1])),
            "WALL_" + std::to_string(count - 1) + ".STI");
}

TEST(TreeIndex, WithACharsetNamesAreItsTextAndANameItCannotDecodeIsLeftOut) {
  // UTF-8, which every host knows: 0xE9 alone begins no sequence.
  qdv::NameCharset names;
  ASSERT_EQ(names.open("UTF-8"), qdv::CharsetOpen::Opened);
  const fixture::Archive archive = {.members = {{.name = "DIR\\caf\xC3\xA9", .data = "one"},
                                                {.name = "DIR\\bad\xE9", .data = "two"},
                                                {.name = "bad\xE9\\under", .data = "three"}}};
  Indexed x(archive, false, &names);
  EXPECT_NE(x.at("DIR/caf\xC3\xA9"), qdv::mount::no_node);
  EXPECT_EQ(x.at("DIR/bad\xE9"), qdv::mount::no_node);
  EXPECT_EQ(x.index.size(), 3u); // the root, DIR and its one file: no level made for the last
  EXPECT_EQ(x.notes.left_out_as,
            (std::vector<qdv::mount::LeftOut>{qdv::mount::LeftOut::NotInCharset,
                                              qdv::mount::LeftOut::NotInCharset}));
  // Said by the stored bytes, as nothing else names them.
  EXPECT_EQ(x.notes.left_out_names, (std::vector<std::string>{"DIR\\bad\xE9", "bad\xE9\\under"}));
}

TEST(TreeIndex, MemoryGrowsWithTheNamesReadNeverWithTheCountClaimed) {
  if (qdv::host_is_windows) GTEST_SKIP() << "a sparse file of 280 MB";
  // A million records, all of one refused name, in a table that is a hole.
  const std::uint32_t count = 1000000;
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  std::string header(520, '\0');
  for (int i = 0; i < 4; ++i)
    header[512 + i] = static_cast<char>(count >> (8 * i));
  ASSERT_TRUE(fixture::write_file(path, header));
  std::filesystem::resize_file(path, 520 + std::uint64_t{count} * 280);
  qdv::ArchiveFile file;
  ASSERT_EQ(qdv::open_archive_file(path.c_str(), file).status, qdv::ArchiveOpen::Opened);
  qdv::EntryReader reader;
  ASSERT_EQ(reader.open(file), qdv::TableStatus::Ready);
  qdv::mount::TreeIndex index;
  NoNotes notes;
  EXPECT_EQ(index.build(reader, file.length, false, notes), qdv::TableStatus::Ready);
  EXPECT_EQ(notes.left, static_cast<int>(count));
  EXPECT_EQ(index.size(), 1u);
  EXPECT_LE(index.memory_bytes(), std::size_t{64} << 10);
}

TEST(TreeIndex, IgnoreCaseMakesOneNameOfSpellingsThatFoldAlike) {
  // The last two names differ in the case of T as well as in their accented bytes. T folds, so
  // those bytes alone keep the two apart when case is ignored.
  const fixture::Archive archive = {.members = {{.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                                                {.name = "maps\\a1\\empty.dat"},
                                                {.name = "Maps\\TOWN.DAT", .data = "t"},
                                                {.name = "MAPS\\\xC9T\xC9", .data = "e"},
                                                {.name = "maps\\\xE9t\xE9", .data = "e"}}};
  struct Case {
    std::size_t nodes; // the root and everything beneath it
    std::uint32_t top_level;
  };
  for (bool fold : {false, true}) {
    SCOPED_TRACE(fold ? "folded" : "exact");
    Indexed x(archive, fold);
    // Exact: the root, three spellings of the top directory, two of A1 and five files make 11.
    // Folded: the root, one top directory, one A1 and the same five files make 8.
    Case expected = fold ? Case{8, 1} : Case{11, 3};
    EXPECT_EQ(x.index.size(), expected.nodes);
    EXPECT_EQ(x.index.node(qdv::mount::root_node).count, expected.top_level);
    // This spelling matches no stored one exactly, so it is found just when folding is on.
    EXPECT_EQ(x.at("mAPs/a1/town.DAT") != qdv::mount::no_node, fold);
    // Only A to Z fold: these two stay apart.
    EXPECT_NE(x.at(fold ? "maps/\xC9T\xC9" : "MAPS/\xC9T\xC9"), qdv::mount::no_node);
    EXPECT_NE(x.at("maps/\xE9t\xE9"), qdv::mount::no_node);
    // Folding merges directories here but no two files: the two TOWN.DAT members lie at different
    // levels, so none is left out as a duplicate.
    EXPECT_EQ(x.notes.left, 0);
  }
}

TEST(TreeIndex, FileNamesUpTo255BytesAreInTheTreeAsExtractionWritesThem) {
  // The record holds 256 bytes of name: a level can be one byte too long.
  const std::string longest(255, 'L');
  const fixture::Archive archive = {
      .members = {{.name = longest, .data = "l"},
                  {.name = "D\\" + std::string(254, 'F'), .data = "f"},
                  {.name = std::string(256, 'T'), .data = "t"}}};
  Indexed x(archive, false);
  EXPECT_NE(x.at(longest), qdv::mount::no_node);
  EXPECT_NE(x.at("D/" + std::string(254, 'F')), qdv::mount::no_node);
  EXPECT_EQ(x.at(std::string(256, 'T')), qdv::mount::no_node);
  EXPECT_EQ(x.notes.left_out_as,
            std::vector<qdv::mount::LeftOut>{qdv::mount::LeftOut::NameTooLong});
  EXPECT_EQ(x.notes.left_out_names, std::vector<std::string>{std::string(256, 'T')});
}

TEST(TreeIndex, MembersPastTheFirstBlockAreJudgedAsThoseInIt) {
  // Past the first block of the table the levels of a member are known
  // from earlier ones: the same names must come out the same there.
  const std::vector<fixture::Member> made = {{.name = "DIR\\SUB\\F0", .data = "old"},
                                             {.name = "DIR\\G0", .data = "g"}};
  const std::vector<fixture::Member> judged = {
      {.name = "DIR\\."},                       // a bad level, where the file goes
      {.name = "DIR\\SUB\\.."},                 //
      {.name = "DIR\\"},                        // an empty one
      {.name = "DIR\\SUB"},                     // a directory where the file goes
      {.name = "DIR\\G0\\X"},                   // a file where a directory goes
      {.name = "C:X"},                          // a drive
      {.name = "DIR/SUB\\MIXED", .data = "m"},  // either separator
      {.name = "DIR\\SUB\\F0", .data = "new"},  // the last of a name shown
      {.name = "dir\\SUB\\F0", .data = "case"}, // the same name when names fold
  };
  std::vector<fixture::Member> filler;
  for (int i = 1; i <= 1100; ++i)
    filler.push_back({.name = "DIR\\SUB\\F" + std::to_string(i)});
  using qdv::mount::LeftOut;
  const std::vector<LeftOut> refused = {LeftOut::UnsafeName,    LeftOut::UnsafeName,
                                        LeftOut::UnsafeName,    LeftOut::NotPlainFile,
                                        LeftOut::NotADirectory, LeftOut::UnsafeName};
  for (bool fold : {false, true}) {
    for (bool early : {true, false}) {
      SCOPED_TRACE(std::string(fold ? "folded, " : "exact, ") + (early ? "first block" : "later"));
      fixture::Archive archive{.members = made};
      const auto& first = early ? judged : filler;
      const auto& then = early ? filler : judged;
      archive.members.insert(archive.members.end(), first.begin(), first.end());
      archive.members.insert(archive.members.end(), then.begin(), then.end());
      Indexed x(archive, fold);
      EXPECT_EQ(x.notes.left_out_as, refused);
      EXPECT_EQ(x.index.size(), std::size_t{1104} + (fold ? 2 : 5));
      EXPECT_NE(x.at("DIR/SUB/MIXED"), qdv::mount::no_node);
      const qdv::mount::Node& shown = x.index.node(x.at("DIR/SUB/F0"));
      EXPECT_EQ(shown.count, fold ? 4u : 3u);
      EXPECT_NE(x.at("dir/SUB/F0"), qdv::mount::no_node);
    }
  }
}
