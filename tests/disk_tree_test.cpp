// Files on disk as members to be: a tree's files in byte order of each
// directory's names, each with its stored name and verdict, and a named
// file judged by its name first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qdv/archive.h"
#include "qdv/disk_tree.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;
using qdv::DiskVerdict;

namespace {

// Equality covers both fields, so a whole walk can be compared with an expected vector in one
// step, order included.
struct Seen {
  std::string name;
  DiskVerdict verdict;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets gtest print a mismatch readably; the verdict is cast because a scoped enum has no stream
// output of its own.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.name << ":" << static_cast<int>(seen.verdict);
}

// Takes files until next() returns false, which leaves the tree free to be started again, as the
// first test does with one DiskTree.
std::vector<Seen> walk(qdv::DiskTree& tree) {
  std::vector<Seen> seen;
  qdv::DiskFile file;
  while (tree.next(file))
    seen.push_back({file.name, file.verdict});
  return seen;
}

// Opening serves only to learn the identity that DiskRules::kept_out is matched against. The
// contents need not be an archive: the test's self.qdv holds just its own name as text.
qdv::FileIdentity identity_of(const std::string& path) {
  qdv::ArchiveFile file;
  EXPECT_EQ(qdv::open_archive_file(path.c_str(), file).status, qdv::ArchiveOpen::Opened);
  return file.identity;
}

} // namespace

TEST(DiskTree, WalksEachDirectorysNamesInByteOrderWithAVerdictForEach) {
  fixture::ScratchDirectory scratch;
  const std::string tree = scratch / "tree";
  // Sets up the longest stored name taken: 200 for the directory, 1 for the backslash and 54 for
  // the file make 255, while 55 make 256 and are refused.
  const std::string level(200, 'D');
  for (const std::string& directory :
       std::vector<std::string>{"A", "A/sub", "skip", "empty", level})
    fs::create_directories(tree + "/" + directory);
  const std::vector<std::string> files = {"b",
                                          "C",
                                          "A/z",
                                          "A/sub/x",
                                          "a-b",
                                          "skip/inside",
                                          "self.qdv",
                                          level + "/" + std::string(54, 'F'),
                                          level + "/" + std::string(55, 'F')};
  for (const std::string& file : files) {
    ASSERT_TRUE(fixture::write_file(tree + "/" + file, file));
  }
  qdv::DiskRules rules;
  // Written in capitals although the directory is "skip", so the match must ignore case.
  rules.excluded = {"SKIP"};
  rules.kept_out = {identity_of(tree + "/self.qdv")};
  qdv::DiskTree disk(rules);
  disk.start(tree, "", true);
  // Stored names join their parts with backslashes whatever the disk uses. The directory "empty"
  // has no line, since a directory without files yields nothing.
  const std::vector<Seen> expected = {
      {"A\\sub\\x", DiskVerdict::Member},
      {"A\\z", DiskVerdict::Member},
      {"C", DiskVerdict::Member}, // capitals first, in byte order
      {level + "\\" + std::string(54, 'F'), DiskVerdict::Member},
      {level + "\\" + std::string(55, 'F'), DiskVerdict::NameRefused},
      {"a-b", DiskVerdict::Member},
      {"b", DiskVerdict::Member},
      {"self.qdv", DiskVerdict::TheArchive},
      {"skip", DiskVerdict::Excluded}, // and nothing beneath it
  };
  EXPECT_EQ(walk(disk), expected);

  // A directory named as a tree's top, as the user chose it.
  disk.walk(tree + "/A", "A");
  EXPECT_EQ(walk(disk),
            (std::vector<Seen>{{"A\\sub\\x", DiskVerdict::Member}, {"A\\z", DiskVerdict::Member}}));
  // A top that cannot be listed still yields one entry, under the stored name it was given, here
  // the empty one.
  disk.walk(tree + "/none", "");
  EXPECT_EQ(walk(disk), (std::vector<Seen>{{"", DiskVerdict::CannotList}}));

  // Names alone: nothing is asked of the files, the archive is one of them.
  rules.examine = false;
  disk.walk(tree + "/A", "A");
  EXPECT_EQ(walk(disk),
            (std::vector<Seen>{{"A\\sub\\x", DiskVerdict::Member}, {"A\\z", DiskVerdict::Member}}));
  // Its identity is still in kept_out, yet it comes out as a plain member because identities are
  // no longer looked up.
  disk.start(tree + "/self.qdv", "self.qdv", false);
  EXPECT_EQ(walk(disk), (std::vector<Seen>{{"self.qdv", DiskVerdict::Member}}));
}

TEST(DiskTree, ANamedFileIsJudgedByItsNameFirst) {
  fixture::ScratchDirectory scratch;
  fs::create_directories(scratch / "dir");
  ASSERT_TRUE(fixture::write_file(scratch / "file", "12345"));
  qdv::DiskRules rules;
  rules.excluded = {"*.bak"};
  qdv::DiskTree disk(rules);
  struct Case {
    const char* what;
    std::string path;
    std::string name;
    bool may_walk;
    DiskVerdict verdict;
  };
  // The same absent path appears with three names and gets three verdicts: CannotExamine for a
  // usable name, NameRefused for one that climbs out, Excluded for one matching the pattern. Only
  // a name judged before the disk is asked can give the last two.
  const Case cases[] = {
      {"a plain file", scratch / "file", "file", false, DiskVerdict::Member},
      {"a directory, not to be walked", scratch / "dir", "dir", false, DiskVerdict::NotPlainFile},
      {"nothing there", scratch / "none", "none", false, DiskVerdict::CannotExamine},
      {"nothing there, under a name no extraction takes", scratch / "none", "..\\none", false,
       DiskVerdict::NameRefused},
      {"excluded, whatever stands there", scratch / "none", "a\\b.bak", true,
       DiskVerdict::Excluded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk.start(c.path, c.name, c.may_walk);
    qdv::DiskFile file;
    ASSERT_TRUE(disk.next(file));
    EXPECT_EQ(file.verdict, c.verdict);
    // Path and name come back as they were given, whatever the verdict.
    EXPECT_EQ(file.path, c.path);
    EXPECT_EQ(file.name, c.name);
    if (c.verdict == DiskVerdict::Member) {
      EXPECT_EQ(file.length, 5u);
    }
    if (c.verdict == DiskVerdict::NameRefused) {
      EXPECT_EQ(file.refusal, qdv::PlanRefusal::UnsafeName);
    }
    // A start on a single path yields exactly one file, refused or not.
    EXPECT_FALSE(disk.next(file));
  }
}

TEST(DiskTree, WhatAWalkMeetsThatIsNoFileOfItsOwnIsPassedOverBeforeItsName) {
  if (qdv::host_is_windows) GTEST_SKIP() << "no backslash in a file's name, links need rights";
  fixture::ScratchDirectory scratch;
  const std::string tree = scratch / "tree";
  const std::string level(200, 'D');
  fs::create_directories(tree + "/" + level);
  fs::create_directories(tree + "/real");
  // One file whose name is three characters long, not a Y in a directory X; both would have the
  // stored name X\Y.
  ASSERT_TRUE(fixture::write_file(tree + "/X\\Y", "x"));
  fs::create_directory_symlink("real", tree + "/link");
  // A link to a directory whose stored name would be refused: the link
  // counts first.
  fs::create_directory_symlink("../real", tree + "/" + level + "/" + std::string(60, 'L'));
  qdv::DiskRules rules;
  qdv::DiskTree disk(rules);
  disk.start(tree, "", true);
  // The long link's stored name would be 200 + 1 + 60 = 261 characters, past the 255 taken, yet
  // the link verdict wins. "real" is empty and so has no line.
  const std::vector<Seen> expected = {
      {level + "\\" + std::string(60, 'L'), DiskVerdict::LinkToDirectory},
      {"X\\Y", DiskVerdict::BackslashInName},
      {"link", DiskVerdict::LinkToDirectory},
  };
  EXPECT_EQ(walk(disk), expected);
}
