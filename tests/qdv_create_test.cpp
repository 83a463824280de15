// qdv create: round trips, order, every refusal, and that a failure never
// leaves a half-written archive where a good one stood.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/named_fixtures.h"
#include "support/sample_archive.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

struct Repack : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  std::string tree = scratch / "tree";
  std::string order = scratch / "order.txt";
  std::string made = scratch / "new.qdv";

  // Extract, list, create from the listing: the modder's loop.
  void round_trip() const {
    fs::create_directory(tree);
    ASSERT_EQ(qdv({"extract", "-C", "tree", "ARCHIVE"}).status, 0);
    auto listed = qdv({"list", "ARCHIVE"});
    ASSERT_EQ(listed.status, 0);
    fixture::write_file(order, listed.out);
    auto created = qdv({"create", "-C", "tree", "-T", "order.txt", "new.qdv"});
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.status, 0);
  }
  // Everything beside the archive but the inputs: no temporary file stays.
  Contents left_over() const {
    Contents all = beside();
    for (const char* input : {"a.qdv", "work", "tree", "order.txt"})
      all.erase(input);
    return all;
  }
};

Archive generated() {
  Archive archive;
  for (int i = 0; i < 300; ++i) {
    std::string dir = i % 3 == 0   ? "MAPS\\A" + std::to_string(i % 7)
                      : i % 3 == 1 ? "tiles"
                                   : "Deep\\er\\Still";
    archive.members.push_back({.name = dir + "\\F" + std::to_string(i) + ".Dat",
                               .data = std::string(static_cast<std::size_t>(i * 37 % 5000),
                                                   static_cast<char>('a' + i % 26))});
  }
  return archive;
}

} // namespace

TEST(QdvCreate, RoundTripGivesTheIdenticalArchive) {
  const std::pair<const char*, std::string> cases[] = {
      {"sample", fixture::build_archive(fixture::sample_archive())},
      {"one member", fixture::build_archive({.members = {{.name = "A", .data = "data"}}})},
      {"empty members and nested levels", fixture::build_archive(generated())},
      {"no members", fixture::build_archive({})},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    Repack x(bytes);
    x.round_trip();
    EXPECT_TRUE(fixture::read_file(x.made) == bytes);
    EXPECT_TRUE(x.left_over() == (Contents{{"new.qdv", bytes}}));
    // Read back by both programs as the original is.
    EXPECT_EQ(fixture::run_tool({x.made}).out, x.run({}).out);
    auto check = x.qdv({"check", "new.qdv"});
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.status, 0);
  }
}

TEST(QdvCreate, DirectoriesAreWalkedInByteOrderAndListsKeepTheirOrder) {
  Repack x(std::string{});
  fs::create_directories(x.tree + "/b/Z");
  fs::create_directories(x.tree + "/C"); // byte order: C before b, Z before a
  fixture::write_file(x.tree + "/b/Z/z", "1");
  fixture::write_file(x.tree + "/b/a", "2");
  fixture::write_file(x.tree + "/C/x", "3");
  fixture::write_file(x.tree + "/A", "4");
  auto walked = x.qdv({"create", "-C", "tree", "new.qdv", "."});
  EXPECT_EQ(walked.err, "");
  EXPECT_EQ(walked.status, 0);
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines({"A", "C\\x", "b\\Z\\z", "b\\a"}));

  auto named = x.qdv({"create", "-C", "tree", "new.qdv", "b/a", "A"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines({"b\\a", "A"}));

  fixture::write_file(x.order, "b/Z/z\r\nC\\x\n");
  auto listed = x.qdv({"create", "-C", "tree", "-T", "order.txt", "new.qdv"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines({"b\\Z\\z", "C\\x"}));
  EXPECT_EQ(x.qdv({"cat", "new.qdv", "b\\z\\z", "c/x"}).out, "13");
}

TEST(QdvCreate, WhatTheFormatCannotHoldIsRefusedAndNothingWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> list; // lines of the LIST
    std::string err;
  };
  const std::string level(200, 'D');
  const std::string file(100, 'F');
  const Case cases[] = {
      {"a stored name longer than 255 bytes",
       {level + "\\" + file},
       "qdv: " + level + "\\" + file + ": refused: a stored name of 301 bytes (at most 255 fit)\n"},
      {"an empty name", {"A", ""}, "qdv: tree/: refused: an empty stored name\n"},
      {"the same name twice", {"A", "B", "A"}, "qdv: A: refused: stored twice (tree/A)\n"},
      {"a directory", {"DIR"}, "qdv: tree/DIR: refused: not a plain file\n"},
      {"a file that is not there", {"NOPE"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repack x(std::string{});
    fs::create_directories(x.tree + "/DIR");
    fs::create_directories(x.tree + "/" + level);
    fixture::write_file(x.tree + "/" + level + "/" + file, "long");
    fixture::write_file(x.tree + "/A", "a");
    fixture::write_file(x.tree + "/B", "b");
    fixture::write_file(x.made, "the old archive");
    std::string lines;
    for (const std::string& line : c.list)
      lines += line + "\n";
    fixture::write_file(x.order, lines);
    auto run = x.qdv({"create", "-C", "tree", "-T", "order.txt", "new.qdv"});
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, fixture::as_printed(c.err));
    } else {
      EXPECT_EQ(run.err.rfind("qdv: tree/NOPE: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(x.left_over() == (Contents{{"new.qdv", "the old archive"}}));
  }
}

TEST(QdvCreate, TheArchiveIsNeverAmongItsOwnMembers) {
  Repack x(std::string{});
  fs::create_directory(x.tree);
  fixture::write_file(x.tree + "/A", "a");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new archive" : "replacing the one made before");
    auto run = x.qdv({"create", "-C", "tree", "tree/self.qdv", "."});
    EXPECT_EQ(run.status, 0);
    // The archive written is found by the walk only where the host gives
    // it a hidden name; the one it replaces is found always.
    if (round == 1 || qdv::host_is_windows) {
      EXPECT_NE(run.err.find("the archive being written; left out"), std::string::npos) << run.err;
    }
    EXPECT_EQ(x.qdv({"list", "tree/self.qdv"}).out, fixture::lines({"A"}));
  }
}
