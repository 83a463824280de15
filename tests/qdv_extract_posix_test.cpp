// qdv extract against links planted in the target, a directory swapped for a
// link while the run goes on, the archive or standard output's file under a
// member's name, and a write that fails: what only a POSIX host can arrange.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/fault_injection.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"
#include "support/worker_counts.h"

using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// The -j of the run under way: each test runs at every fixture::worker_counts.
std::string jobs_under_test;

struct Extraction : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  std::string outside = scratch / "outside";
  // Hides the base class's qdv so that every run in these tests carries the -j under test. The
  // call inside names the base explicitly; without that it would call itself without end.
  fixture::ToolRun qdv(std::vector<std::string> words, fixture::ToolOptions tool = {}) const {
    return ScratchArchive::qdv(fixture::with_jobs(std::move(words), jobs_under_test), tool);
  }
  fixture::ToolRun extract(std::vector<std::string> words = {},
                           fixture::ToolOptions tool = {}) const {
    // The fixed words go in front, so what a caller passes comes after the archive's name.
    words.insert(words.begin(), {"extract", "-C", "work", "a.qdv"});
    return qdv(words, tool);
  }
  // The directory must have been created by the test; asking about a missing path throws.
  bool outside_is_empty() const { return fs::is_empty(outside); }
};

class QdvExtractPosix : public testing::TestWithParam<std::string> {
protected:
  // Runs before each test body, so the global holds the right worker count before the first qdv
  // call.
  void SetUp() override { jobs_under_test = GetParam(); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Jobs, QdvExtractPosix, testing::ValuesIn(fixture::worker_counts),
                         fixture::worker_count_name);

TEST_P(QdvExtractPosix, LinksInTheTargetAreNeverFollowed) {
  struct Case {
    const char* what;
    std::string member;
    std::string err;
  };
  // The message names the level that stopped the walk, as a path with slashes, while the member
  // keeps its stored spelling. For REAL\LEVEL\F the walk passes the real directory REAL and stops
  // at REAL/LEVEL.
  const Case cases[] = {
      {"a link at a directory level", "LEVEL\\F",
       "qdv: a.qdv: LEVEL\\F: refused: LEVEL is not a directory\n"},
      {"a link at a deeper level", "REAL\\LEVEL\\F",
       "qdv: a.qdv: REAL\\LEVEL\\F: refused: REAL/LEVEL is not a directory\n"},
      {"a link at the final name", "FINAL",
       "qdv: a.qdv: FINAL: refused: something other than a plain file stands there\n"},
      {"a dangling link at the final name", "DANGLING",
       "qdv: a.qdv: DANGLING: refused: something other than a plain file stands there\n"},
      // Inside the target, where staying beneath it is not enough.
      {"a link at a directory level to a directory inside", "INNER_LEVEL\\F",
       "qdv: a.qdv: INNER_LEVEL\\F: refused: INNER_LEVEL is not a directory\n"},
      {"a link at the final name to a file inside", "INNER_FINAL",
       "qdv: a.qdv: INNER_FINAL: refused: something other than a plain file stands there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x(
        {.members = {{.name = c.member, .data = "member"}, {.name = "SAFE", .data = "safe"}}});
    fs::create_directory(x.outside);
    fixture::write_file(x.outside + "/FINAL", "keep me");
    fs::create_directory(x.work + "/REAL");
    // A relative link resolves from the directory it stands in, so the one inside REAL needs one
    // more ".." to reach the same place.
    fs::create_directory_symlink("../outside", x.work + "/LEVEL");
    fs::create_directory_symlink("../../outside", x.work + "/REAL/LEVEL");
    fs::create_symlink("../outside/FINAL", x.work + "/FINAL");
    // Nothing stands at outside/NEW. A write that followed this link would create the file there,
    // which the comparison of the outside directory below would show.
    fs::create_symlink("../outside/NEW", x.work + "/DANGLING");
    fs::create_directory(x.work + "/INNER");
    fixture::write_file(x.work + "/INNER/FILE", "keep me too");
    fs::create_directory_symlink("INNER", x.work + "/INNER_LEVEL");
    fs::create_symlink("INNER/FILE", x.work + "/INNER_FINAL");
    auto run = x.extract();
    EXPECT_EQ(run.err, c.err);
    // One refused member gives status 1 but does not end the run: SAFE, which comes after it in
    // the table, is still written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(fixture::directory_contents(x.outside), (Contents{{"FINAL", "keep me"}}));
    EXPECT_EQ(fixture::directory_contents(x.work + "/INNER"), (Contents{{"FILE", "keep me too"}}));
    EXPECT_EQ(fixture::read_file(x.work + "/SAFE"), "safe");
  }
}

TEST_P(QdvExtractPosix, TargetItselfMayBeALinkTheUserChose) {
  Extraction x({.members = {{.name = "D\\F", .data = "f"}}});
  fs::create_directory(x.scratch / "real");
  // This link is named on the command line as the target and is followed. The refusals above
  // concern links met beneath the target.
  fs::create_directory_symlink("real", x.scratch / "chosen");
  auto run = x.qdv({"extract", "-C", "chosen", "ARCHIVE"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fixture::read_file(x.scratch / "real/D/F"), "f");
}

TEST_P(QdvExtractPosix, DirectorySwappedForALinkDuringTheRunLeadsNowhereOutside) {
  // Many members under SWAP\, while a second process keeps replacing SWAP by
  // a link to a directory outside and putting it back.
  fixture::Archive many;
  // The number keeps the run going long enough for many swaps, and each member's path leads
  // through SWAP again.
  for (int i = 0; i < 3000; ++i)
    many.members.push_back({.name = "SWAP\\DEEP\\" + std::to_string(i), .data = "x"});
  Extraction x(many);
  fs::create_directory(x.outside);
  fs::create_directories(x.work + "/SWAP/DEEP");
  std::string swap = x.work + "/SWAP";
  std::string aside = x.work + "/SWAP.aside";
  pid_t swapper = fork();
  if (swapper == 0) {
    // The parent normally kills the child much earlier; the limit ends the loop if the parent is
    // gone.
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < stop) {
      if (rename(swap.c_str(), aside.c_str()) == 0) {
        // The link stands only for a moment before it is removed and the real directory is put
        // back, so a check of SWAP followed by a separate open by path could be caught in between.
        if (symlink(x.outside.c_str(), swap.c_str()) == 0) unlink(swap.c_str());
        rename(aside.c_str(), swap.c_str());
      }
    }
    // Leaves without running destructors or exit handlers. A normal exit would run the parent's
    // cleanup a second time, in the child.
    _exit(0);
  }
  auto run = x.extract();
  kill(swapper, SIGKILL);
  // Once the child is reaped nothing moves any more, and the checks below see a tree at rest.
  waitpid(swapper, nullptr, 0);
  // Timing decides whether a member meets the link and is refused, so both outcomes are right; a
  // status of 2 or a crash is not.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;
  EXPECT_TRUE(x.outside_is_empty());
  // Whatever was written is inside the target, under one name or the other.
  // The names are compared as they stand: the swapper, killed at any
  // moment, may leave SWAP a link, which a resolved path would follow.
  for (const auto& entry : fs::recursive_directory_iterator(x.work)) {
    EXPECT_EQ(entry.path().lexically_relative(x.work).string().rfind("SWAP", 0), 0u)
        << entry.path();
  }
}

TEST_P(QdvExtractPosix, WriteThatFailsLeavesNoFileAndTheRunGoesOn) {
  // With a limit of 4096 bytes, SMALL at 1000 fits, BIG at 10000 does not, and AFTER at exactly
  // 4096 is the largest file that still fits.
  Extraction x({.members = {{.name = "D\\SMALL", .data = std::string(1000, 's')},
                            {.name = "D\\BIG", .data = std::string(10000, 'b')},
                            {.name = "D\\AFTER", .data = std::string(4096, 'a')}}});
  auto run = x.extract({}, {.file_size_limit = 4096});
  EXPECT_EQ(run.err, "qdv: a.qdv: D\\BIG: cannot write: File too large\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::directory_contents(x.work + "/D"),
            (Contents{{"SMALL", std::string(1000, 's')}, {"AFTER", std::string(4096, 'a')}}));
}

TEST_P(QdvExtractPosix, WriteThatFailsLeavesTheFileThatStoodThereAsItWas) {
  for (const char* layout : {"--flat", "--verbose"}) {
    SCOPED_TRACE(layout);
    Extraction x({.members = {{.name = "BIG", .data = std::string(10000, 'b')}}});
    fixture::write_file(x.work + "/BIG", "the file before");
    auto run = x.qdv({"extract", layout, "-C", "work", "ARCHIVE"}, {.file_size_limit = 4096});
    EXPECT_EQ(run.status, 1);
    // The whole directory is compared, so a temporary file left beside BIG would fail this as well
    // as a changed BIG.
    EXPECT_EQ(fixture::directory_contents(x.work), (Contents{{"BIG", "the file before"}}));
  }
}

TEST_P(QdvExtractPosix, ArchiveAndStandardOutputsFileAreNeverWritten) {
  enum class Standing { Archive, HardLinkToArchive, StandardOutput };
  struct Case {
    const char* what;
    Standing standing;
    std::string at; // beneath the scratch directory
    std::string member;
    bool flat;
  };
  const Case cases[] = {
      {"the archive under a member's name", Standing::Archive, "work/SELF.QDV", "SELF.QDV", false},
      {"the archive where a member's path leads", Standing::Archive, "work/D/SELF.QDV",
       "D\\SELF.QDV", false},
      {"a hard link to the archive", Standing::HardLinkToArchive, "work/LINKED.QDV", "LINKED.QDV",
       false},
      {"standard output's file where a member's path leads", Standing::StandardOutput,
       "work/LOG/OUT.TXT", "LOG\\OUT.TXT", false},
      {"--flat, standard output's file under a member's name", Standing::StandardOutput,
       "work/LOG.TXT", "LOG.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x(
        {.members = {{.name = c.member, .data = "member"}, {.name = "SAFE", .data = "safe"}}});
    // The path turns into a string by itself because paths are made of char on a POSIX host.
    std::string at = x.scratch / c.at;
    fs::create_directories(fs::path(at).parent_path());
    std::string archive = "a.qdv";
    fixture::ToolOptions tool;
    switch (c.standing) {
      case Standing::Archive:
        fs::rename(x.archive_path, at);
        // The archive has moved, so a.qdv no longer exists and the run must be given the new path.
        // The expected message repeats that path as given.
        archive = c.at;
        break;
      case Standing::HardLinkToArchive:
        // Both names lead to one file, so comparing paths would not find the clash; the file's
        // identity has to be compared.
        fs::create_hard_link(x.archive_path, at);
        break;
      case Standing::StandardOutput:
        // The file is not made here; the run's standard output creates it. It is expected to be
        // empty afterwards.
        tool.stdout_path = at;
        break;
    }
    // Without -v the run prints nothing to standard output's file.
    std::string before = c.standing == Standing::StandardOutput ? "" : fixture::read_file(at);
    std::vector<std::string> words = {"extract", "-C", "work", archive};
    if (c.flat) words.push_back("--flat");
    auto run = x.qdv(words, tool);
    EXPECT_EQ(run.err, "qdv: " + archive + ": " + c.member +
                           ": refused: that is the archive itself, or the file standard output "
                           "goes to\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fixture::read_file(at) == before) << c.at << " has changed";
    if (c.standing == Standing::HardLinkToArchive) {
      // Equal bytes alone would not show whether the name had been given to a fresh copy; this
      // shows that both names still lead to one file.
      EXPECT_TRUE(fs::equivalent(x.archive_path, at));
    }
    EXPECT_EQ(fixture::read_file(x.work + "/SAFE"), "safe");
  }
}

TEST_P(QdvExtractPosix, WritesThatFailAmongManyLeaveNoFileAndAreSaidInTableOrder) {
  // Every third member is over the file-size limit.
  fixture::Archive archive;
  std::string err;
  Contents whole;
  for (int i = 0; i < 150; ++i) {
    std::string name = std::to_string(i);
    // True for 0, 3 and so on up to 147, so 50 of the 150 members fail at 20000 bytes and the
    // other 100 fit at 3000.
    bool over = i % 3 == 0;
    // Neighbouring members get different letters, so data written under another member's name
    // would be noticed.
    std::string data(over ? 20000 : 3000, static_cast<char>('a' + i % 26));
    archive.members.push_back({.name = std::string("D\\") + name, .data = data});
    if (over) {
      // Collected in table order. With several workers the failures may happen in another order,
      // but the messages must still come out in this one.
      err += std::string("qdv: a.qdv: D\\") + name + ": cannot write: File too large\n";
    } else {
      whole[name] = data;
    }
  }
  Extraction x(archive);
  auto run = x.extract({}, {.file_size_limit = 4096});
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::directory_contents(x.work + "/D"), whole);
}

// What killed runs into a new directory left beside it, named `.NAME\PROCESS`:
// the next run to NAME removes those whose process has ended, never
// following a link inside them, and leaves everything else alone.
TEST_P(QdvExtractPosix, ANewDirectoryRunRemovesOnlyTheTreesEndedRunsLeftForIt) {
  Extraction x({.members = {{.name = "D\\A", .data = "a"}}});
  const std::string ended = "99999999"; // above any Linux process number
  const std::string running = std::to_string(getpid());
  const std::string dead_tree = ".fresh\\" + ended;
  const std::string kept[] = {".fresh\\" + running, ".other\\" + ended, ".fresh." + ended + "-0",
                              ".fresh\\x" + ended};
  fs::create_directories(x.scratch / (dead_tree + "/D/E"));
  fixture::write_file(x.scratch / (dead_tree + "/D/E/part"), "partial");
  fs::create_directory(x.outside);
  fixture::write_file(x.outside + "/precious", "keep");
  fs::create_directory_symlink(x.outside, x.scratch / (dead_tree + "/D/out"));
  for (const std::string& name : kept)
    fs::create_directory(x.scratch / name);

  fixture::ToolRun run = x.qdv({"extract", "-C", "fresh", "ARCHIVE"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "qdv: " + dead_tree +
                         ": removed: a tree left by a run that ended before it put the tree in "
                         "place\n");
  EXPECT_FALSE(fs::exists(x.scratch / dead_tree));
  for (const std::string& name : kept)
    EXPECT_TRUE(fs::is_directory(x.scratch / name)) << name;
  EXPECT_EQ(fixture::read_file(x.outside + "/precious"), "keep");
  EXPECT_EQ(fixture::tree_contents(x.scratch / "fresh"), (Contents{{"D", "<dir>"}, {"D/A", "a"}}));
}

TEST_P(QdvExtractPosix, ANewDirectoryInPlaceHasThePermissionsOfOneMadeNow) {
  for (unsigned mask : {022u, 077u, 0u}) {
    SCOPED_TRACE(mask);
    Extraction x({.members = {{.name = "A", .data = "a"}}});
    fixture::ToolOptions tool;
    tool.umask = mask;
    ASSERT_EQ(x.qdv({"extract", "-C", "fresh", "ARCHIVE"}, tool).status, 0);
    struct stat made {};
    ASSERT_EQ(stat((x.scratch / "fresh").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0777 & ~mask);
  }
}

// A target that is a link to nothing names no directory, yet no tree can
// take its name: the run says so before it writes a member.
TEST_P(QdvExtractPosix, ATargetThatIsALinkToNothingIsRefusedBeforeAnyWrite) {
  for (const char* target : {"nowhere", "nowhere/deeper", "../missing"}) {
    SCOPED_TRACE(target);
    Extraction x({.members = {{.name = "D\\A", .data = "a"}, {.name = "B", .data = "b"}}});
    fs::create_symlink(target, x.scratch / "LINK");
    fixture::ToolRun run = x.qdv({"extract", "-C", "LINK", "ARCHIVE"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qdv: LINK: a symbolic link to nothing; nothing written\n");
    std::vector<std::string> names;
    for (const auto& [name, contents] : x.beside())
      names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"LINK", "a.qdv", "work"}));
  }
}

// Where the host has no rename that refuses a name taken, the new directory
// is still put in place.
TEST_P(QdvExtractPosix, ANewDirectoryIsPutInPlaceWithoutTheHostsRenameThatRefuses) {
  SKIP_WITHOUT_FAULT_INJECTION();
  Extraction x({.members = {{.name = "D\\A", .data = "a"}}});
  // EINVAL, as from a file system without the flag.
  fixture::ToolRun run =
      x.qdv({"extract", "-C", "fresh", "ARCHIVE"}, fixture::with_fault("renameat@fresh:1:fail:22"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fixture::tree_contents(x.scratch / "fresh"), (Contents{{"D", "<dir>"}, {"D/A", "a"}}));
}

// A member whose file is to be kept is judged before it is copied: with no
// file to be had at all, a run that keeps every file there still keeps
// them, and says only why, as it would with files to be had.
TEST_P(QdvExtractPosix, FilesThatAreKeptAreJudgedBeforeAnyCopyIsMade) {
  SKIP_WITHOUT_FAULT_INJECTION();
  struct Case {
    std::string option;
    int status;
    std::string said; // of each member
  };
  const Case cases[] = {
      {"--skip-old-files", 0, ""},
      {"--keep-newer-files", 0,
       ": kept: the file there is as new as the archive, or newer (--keep-newer-files)\n"},
      {"-k", 1, ": refused: the file exists (--keep-old-files)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Extraction x(
        {.members = {{.name = "D\\A", .data = "member"}, {.name = "B", .data = "member"}}});
    fs::create_directories(x.work + "/D");
    for (const char* name : {"D/A", "B"}) {
      fixture::write_file(x.work + "/" + name, "old");
      fs::last_write_time(x.work + "/" + name,
                          fs::last_write_time(x.archive_path) + std::chrono::hours(1));
    }
    fixture::ToolRun run =
        x.extract({c.option}, fixture::with_fault("tmpfile:1+:fail:28,create:1+:fail:28"));
    std::string said;
    if (!c.said.empty()) said = "qdv: a.qdv: D\\A" + c.said + "qdv: a.qdv: B" + c.said;
    EXPECT_EQ(run.err, said);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(fixture::tree_contents(x.work),
              (Contents{{"D", "<dir>"}, {"D/A", "old"}, {"B", "old"}}));
  }
}

// Writers keep the directories of their last members open; however few
// files the process may open, they keep few enough for every member's file.
TEST_P(QdvExtractPosix, DirectoriesHeldOpenLeaveHandlesForTheFiles) {
  // Members of many directories, each directory's interleaved with the
  // others', as a packer that orders by name alone lays them out.
  fixture::Archive archive;
  Contents whole;
  for (int round = 0; round < 2; ++round) {
    for (int directory = 0; directory < 300; ++directory) {
      // Appended, not "D" + ...: GCC 12 at -O3 warns falsely on the latter.
      std::string level = "D";
      level += std::to_string(directory);
      std::string file = "F";
      file += std::to_string(round);
      archive.members.push_back({.name = level + "\\" + file, .data = level + file});
      whole[level] = "<dir>";
      whole[level + "/" + file] = level + file;
    }
  }
  Extraction x(archive);
  fixture::ToolOptions tool;
  tool.open_files_limit = 200;
  fixture::ToolRun run = x.extract({}, tool);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fixture::tree_contents(x.work), whole);
}
