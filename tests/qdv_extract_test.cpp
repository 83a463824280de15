// qdv extract attacked: hostile names, what stands in the target directory,
// and failing writes. Every case checks what is written, what is not, the
// messages, the status, and that nothing appears outside the target.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"
#include "support/worker_counts.h"

using fixture::Archive;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// Maps each path beneath `root`, levels joined by `/`, to its file's contents, or to `<dir>` for a
// directory. Comparing the whole map therefore catches a stray empty directory as well as a
// missing or altered file.
Contents tree(const std::string& root) { return fixture::tree_contents(root); }

// The -j of the run under way: each test runs at every fixture::worker_counts.
std::string jobs_under_test;

// The target directory is `work`; the archive and `work` are all that may
// stand beside it afterwards.
struct Extraction : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  // Hides the base's `qdv`, so that a run started through an `Extraction` carries the -j that
  // `SetUp` stored. A test that gives its own -j goes through `fixture::ScratchArchive` directly
  // instead.
  fixture::ToolRun qdv(std::vector<std::string> words, fixture::ToolOptions tool = {}) const {
    return ScratchArchive::qdv(fixture::with_jobs(std::move(words), jobs_under_test), tool);
  }
  // Builds the command in the order subcommand, target, archive, then the caller's words, so
  // patterns come after the archive they select from. `{"-v", "*.dat"}` becomes `extract -C work
  // a.qdv -v *.dat`.
  fixture::ToolRun extract(std::vector<std::string> words, fixture::ToolOptions tool = {}) const {
    words.insert(words.begin(), {"extract", "-C", "work"});
    // Index 3 is just past the three words inserted above. The offset has to change along with
    // that list, or the archive's name would land between -C and its directory.
    words.insert(words.begin() + 3, "a.qdv");
    return qdv(words, tool);
  }
  // Asks only about names beside the target; what is in `work` is for `tree` to check. Erasing a
  // name that is absent does nothing, so this does not prove that the archive or `work` is still
  // there.
  void expect_nothing_outside() const {
    Contents outside = beside();
    outside.erase("a.qdv");
    outside.erase("work");
    // The streamed operand is evaluated only when the expectation fails, and then the map has an
    // entry, so `begin()` is not dereferenced on an empty map.
    EXPECT_TRUE(outside.empty()) << outside.begin()->first;
  }
};

// The whole line standard error must hold for one refused member: the name as stored, backslashes
// and all, then the reason. The newline is included, so lines for several members can simply be
// added together in table order.
std::string refused(const std::string& name, const std::string& why) {
  return "qdv: a.qdv: " + name + ": refused: " + why + "\n";
}

class QdvExtract : public testing::TestWithParam<std::string> {
protected:
  // `Extraction` is not part of the test fixture and cannot call `GetParam` for itself, so the
  // value passes through the global. It must be set before the body makes its first run.
  void SetUp() override { jobs_under_test = GetParam(); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Jobs, QdvExtract, testing::ValuesIn(fixture::worker_counts),
                         fixture::worker_count_name);

TEST_P(QdvExtract, TheStoredTreeInCaseAndOrder) {
  // Five members for four rules: directories are made as needed, an empty member still gives a
  // file, `/` separates levels as `\` does, and the second README overwrites the first.
  Extraction x({.members = {
                    {.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                    {.name = "maps\\a1\\empty.dat", .data = ""},
                    {.name = "a/b\\C.txt", .data = "slashes"},
                    {.name = "README", .data = "first"},
                    {.name = "README", .data = "the later one"},
                }});
  auto quiet = x.extract({});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, 0);
  // Keys are paths on disk, so the stored `a/b\C.txt` is looked for as `a/b/C.txt`, with an entry
  // for each directory made on the way.
  Contents expected = {
      {"MAPS", "<dir>"}, {"MAPS/A1", "<dir>"},     {"MAPS/A1/TOWN.DAT", "town"}, {"a", "<dir>"},
      {"a/b", "<dir>"},  {"a/b/C.txt", "slashes"}, {"README", "the later one"}};
  if (qdv::host_is_windows) {
    // Its file systems fold case: maps\a1 is MAPS\A1.
    expected["MAPS/A1/empty.dat"] = "";
  } else {
    // Where case counts, `maps\a1` is a second tree beside `MAPS\A1`, which adds two directories
    // and one empty file.
    expected.insert({{"maps", "<dir>"}, {"maps/a1", "<dir>"}, {"maps/a1/empty.dat", ""}});
  }
  EXPECT_EQ(tree(x.work), expected);
  // A second run over the same target. The lower-case pattern must pick both TOWN.DAT and
  // empty.dat, so matching ignores case and `*` runs across separators. -v prints names as stored,
  // not as written to disk.
  auto verbose = x.extract({"-v", "*.dat"});
  EXPECT_EQ(verbose.out, fixture::lines({"MAPS\\A1\\TOWN.DAT", "maps\\a1\\empty.dat"}));
  EXPECT_EQ(verbose.status, 0);
  x.expect_nothing_outside();
}

TEST_P(QdvExtract, FlatNamesAsQdvextractWritesThem) {
  // Flattening turns separators into `_`, so `MAPS\A1\TOWN.DAT` becomes one file name. `..` has no
  // separator to turn and stays `..`, which is why it is refused as a file name here and not for a
  // bad level as in the tree layout.
  Extraction x(
      {.members = {{.name = "MAPS\\A1\\TOWN.DAT", .data = "town"}, {.name = "..", .data = "up"}}});
  auto run = x.extract({"--flat"});
  EXPECT_EQ(run.err, fixture::as_printed(
                         refused("..", "its flattened name is not a file name this host takes")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(tree(x.work), (Contents{{"MAPS_A1_TOWN.DAT", "town"}}));
  x.expect_nothing_outside();
}

TEST_P(QdvExtract, PatternsSelectTheirUnionAndEachMustMatch) {
  struct Case {
    const char* what;
    std::vector<std::string> patterns;
    std::vector<std::string> written; // as -v names them
    std::string err;
    Contents after;
  };
  const Case cases[] = {
      {"two patterns of one member: written once, both used",
       {"readme.*", "*.TXT"},
       {"README.TXT"},
       "",
       {{"README.TXT", "read me"}}},
      {"a pattern that matches nothing",
       {"*.wav", "maps/*"},
       {"MAPS\\TOWN.DAT"},
       "qdv: a.qdv: *.wav: no member matches\n",
       {{"MAPS", "<dir>"}, {"MAPS/TOWN.DAT", "town"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x({.members = {{.name = "README.TXT", .data = "read me"},
                              {.name = "MAPS\\TOWN.DAT", .data = "town"}}});
    std::vector<std::string> words = {"-v"};
    words.insert(words.end(), c.patterns.begin(), c.patterns.end());
    auto run = x.extract(words);
    EXPECT_EQ(run.out, fixture::lines(c.written));
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    // Each case that expects a message also expects status 1, although the members that did match
    // are written.
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(tree(x.work), c.after);
    x.expect_nothing_outside();
  }
}

TEST_P(QdvExtract, HostileNamesAreRefusedAndTheRestWritten) {
  struct Case {
    std::string name;
    std::string why;
  };
  // These are refused on every host, so no case asks which one it is. `C:x` counts as a drive even
  // where a colon is a fine character in a file name, and `A\.\B` is refused although it would
  // lead nowhere outside.
  const Case cases[] = {
      {"..\\..\\x", "the name has an empty, . or .. level"},
      {"\\x", "the name begins with a separator"},
      {"/etc/x", "the name begins with a separator"},
      {"C:x", "the name begins with a drive"},
      {"C:", "the name begins with a drive"},
      {"A\\\\B", "the name has an empty, . or .. level"},
      {"A\\.\\B", "the name has an empty, . or .. level"},
      {"A\\..\\..\\B", "the name has an empty, . or .. level"},
      {"", "the name is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SAFE comes after the hostile member in the table, so finding it on disk shows that a refusal
    // does not end the run.
    Extraction x(
        {.members = {{.name = c.name, .data = "hostile"}, {.name = "SAFE", .data = "safe"}}});
    auto run = x.extract({});
    EXPECT_EQ(run.err, fixture::as_printed(refused(c.name, c.why)));
    EXPECT_EQ(run.status, 1);
    // The exact tree also rules out leftovers of a refused name: for `A\\B` or `A\..\..\B`, no
    // directory A may have been made before the bad level was met.
    EXPECT_EQ(tree(x.work), (Contents{{"SAFE", "safe"}}));
    x.expect_nothing_outside();
  }
}

TEST_P(QdvExtract, NamesWindowsRefusesAreRefusedThere) {
  // Fine file names on POSIX hosts; on Windows a device, a stream and a name
  // Windows would silently change.
  for (const std::string name : {"CON\\x", "dir\\a:b", "dir\\x."}) {
    SCOPED_TRACE(name);
    Extraction x({.members = {{.name = name, .data = "data"}}});
    auto run = x.extract({});
    if (qdv::host_is_windows) {
      EXPECT_EQ(run.err, fixture::as_printed(refused(
                             name, "a level of the name is not a file name this host takes")));
      EXPECT_EQ(run.status, 1);
      // An empty tree means that not even `dir` was made: the last level of `dir\a:b` is judged
      // before the first is created.
      EXPECT_TRUE(tree(x.work).empty());
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
    }
    x.expect_nothing_outside();
  }
}

TEST_P(QdvExtract, WhatStandsInTheTargetDecides) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string member;
    std::string err;
    Contents after;
  };
  // `after` lists all that the target holds when the run is over, including the LEVEL, DIR and OLD
  // put there beforehand. NEW is in every one, since the second member must be written whatever
  // became of the first.
  const Case cases[] = {
      {"a file where a directory level must go",
       {},
       "LEVEL\\F",
       refused("LEVEL\\F", "LEVEL is not a directory"),
       {{"LEVEL", "a file"}, {"DIR", "<dir>"}, {"OLD", "old"}, {"NEW", "new"}}},
      {"a directory where the file must go",
       {},
       "DIR",
       refused("DIR", "something other than a plain file stands there"),
       {{"LEVEL", "a file"}, {"DIR", "<dir>"}, {"OLD", "old"}, {"NEW", "new"}}},
      {"an existing file is replaced",
       {},
       "OLD",
       "",
       {{"LEVEL", "a file"}, {"DIR", "<dir>"}, {"OLD", "member"}, {"NEW", "new"}}},
      {"-k keeps an existing file",
       {"-k"},
       "OLD",
       refused("OLD", "the file exists (--keep-old-files)"),
       {{"LEVEL", "a file"}, {"DIR", "<dir>"}, {"OLD", "old"}, {"NEW", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x(
        {.members = {{.name = c.member, .data = "member"}, {.name = "NEW", .data = "new"}}});
    // Planted once the scratch directory exists and before the run. The same three stand there in
    // every case, so a case differs only in its member and its options.
    fixture::write_file(x.work + "/LEVEL", "a file");
    fs::create_directory(x.work + "/DIR");
    fixture::write_file(x.work + "/OLD", "old");
    auto run = x.extract(c.options);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(tree(x.work), c.after);
    x.expect_nothing_outside();
  }
}

TEST_P(QdvExtract, MemberPastTheEndKeepsTheBytesThatExist) {
  // The table claims 100000 bytes for a member given only five, so the claimed range runs past the
  // end of the archive.
  std::string bytes = fixture::build_archive(
      {.members = {{.name = "D\\LONG", .data = "12345", .data_length = 100000}}});
  Extraction x(bytes);
  auto run = x.extract({});
  // The file must hold everything from byte 520 to the archive's end, and the message must give
  // that count. The offset is tied to how the builder lays out a one-member archive; with fewer
  // than 520 bytes `substr` would throw.
  std::string held = bytes.substr(520);
  EXPECT_EQ(run.err, fixture::as_printed(
                         "qdv: a.qdv: D\\LONG: damaged member: " + std::to_string(held.size()) +
                         " of its 100000 bytes could be read\n"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(tree(x.work), (Contents{{"D", "<dir>"}, {"D/LONG", held}}));
  x.expect_nothing_outside();
}

TEST_P(QdvExtract, TargetThatCannotBeOpenedIsStatusTwo) {
  Extraction x({.members = {{.name = "A", .data = "a"}}});
  // A directory that is not there is made, but only in one that is.
  auto run = x.qdv({"extract", "-C", "missing/deeper", "ARCHIVE"});
  // `rfind` with position 0 tests for a prefix only, which leaves the wording after the target's
  // name open. Status 2 sets a run that could not start apart from status 1, where single members
  // failed.
  EXPECT_EQ(run.err.rfind("qdv: missing/deeper: ", 0), 0u) << run.err;
  EXPECT_EQ(run.status, 2);
  // Also shows that `missing` was not made on the way to `deeper`.
  x.expect_nothing_outside();
}

TEST_P(QdvExtract, MembersWhoseOrderShowsInTheFilesKeepIt) {
  // Each pair stands among members that keep the workers busy, the earlier
  // of the pair large and the later small: writers going at once with no
  // regard for the pair would finish it the other way round.
  struct Case {
    const char* what;
    std::string first;
    std::string second;
    std::vector<std::string> options;
    std::string err;
    Contents pair_after; // beneath work, besides the fillers
  };
  // 4 << 20 is 4194304 bytes, against the five of "small".
  const std::string big(4 << 20, 'b');
  // In most of these the earlier member decides what happens to the later: a file blocks a
  // directory of its name, a directory blocks a file, and -k keeps the first. In the plain SAME
  // case the later one wins instead, so finishing in either wrong order changes the tree or the
  // messages.
  const Case cases[] = {
      {"a file, then a level of its name",
       "A",
       "A\\B",
       {},
       refused("A\\B", "A is not a directory"),
       {{"A", big}}},
      {"a file where a later member needs a directory",
       "A\\B",
       "A",
       {},
       refused("A", "something other than a plain file stands there"),
       {{"A", "<dir>"}, {"A/B", big}}},
      {"a file at a deeper level",
       "X\\Y",
       "X\\Y\\Z",
       {},
       refused("X\\Y\\Z", "X/Y is not a directory"),
       {{"X", "<dir>"}, {"X/Y", big}}},
      {"one name twice: the later wins", "SAME", "SAME", {}, "", {{"SAME", "small"}}},
      {"a level spelled two ways: where case is folded, as the first spells it",
       "TILES\\A",
       "tiles\\b",
       {},
       "",
       qdv::host_is_windows ? Contents{{"TILES", "<dir>"}, {"TILES/A", big}, {"TILES/b", "small"}}
                            : Contents{{"TILES", "<dir>"},
                                       {"TILES/A", big},
                                       {"tiles", "<dir>"},
                                       {"tiles/b", "small"}}},
      {"one name twice, -k: the earlier stays",
       "SAME",
       "SAME",
       {"-k"},
       refused("SAME", "the file exists (--keep-old-files)"),
       {{"SAME", big}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::Archive archive;
    // `pair_after` covers only the pair; the fillers and their directory are added here because
    // the whole tree is compared.
    Contents expected = c.pair_after;
    expected["FILL"] = "<dir>";
    for (int i = 0; i < 40; ++i) {
      std::string name = std::to_string(i);
      archive.members.push_back(
          {.name = std::string("FILL\\") + name, .data = std::string(20000, 'f')});
      expected[std::string("FILL/") + name] = std::string(20000, 'f');
    }
    // The table order is fillers, then the large member, then the small one. Swapping these two
    // lines would turn the expected results round.
    archive.members.push_back({.name = c.first, .data = big});
    archive.members.push_back({.name = c.second, .data = "small"});
    Extraction x(archive);
    auto run = x.extract(c.options);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(tree(x.work), expected);
    x.expect_nothing_outside();
  }
}

TEST_P(QdvExtract, NamesAndMessagesComeOutInTableOrder) {
  // Sizes from nothing to past the read-ahead window's limit, in no order,
  // and every seventh name refused.
  fixture::Archive archive;
  std::vector<std::string> written;
  std::string err;
  Contents expected;
  for (int i = 0; i < 300; ++i) {
    std::string number = std::to_string(i);
    // 7919 and 40000 share no factor, so the 300 sizes all differ and jump about: 0 for i = 0,
    // 7919 for 1, 39595 for 5, then 7514 for 6, since 47514 wraps past 40000.
    std::string data(static_cast<std::size_t>(i * 7919 % 40000), static_cast<char>('a' + i % 26));
    // Takes 3, 10, 17 and so on up to 297, 43 members in all. A refused one adds a line to `err`
    // and nothing to the names or the tree.
    if (i % 7 == 3) {
      std::string name = std::string("..\\") + number;
      archive.members.push_back({.name = name, .data = data});
      err += refused(name, "the name has an empty, . or .. level");
      continue;
    }
    // Neighbours in the table go to different directories: 0 to `D0\0`, 1 to `D1\1`, and 5 back to
    // D0. The `<dir>` entry set below is just set again each time a directory recurs.
    std::string directory = "D";
    directory += std::to_string(i % 5);
    archive.members.push_back({.name = directory + "\\" + number, .data = data});
    written.push_back(directory + "\\" + number);
    expected[directory] = "<dir>";
    expected[directory + "/" + number] = data;
  }
  Extraction x(archive);
  auto run = x.extract({"-v"});
  // Each stream is compared with its own list built in table order, so members finishing out of
  // turn would show. How lines of one stream fall between those of the other is not checked.
  EXPECT_EQ(run.out, fixture::lines(written));
  EXPECT_EQ(run.err, fixture::as_printed(err));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(tree(x.work), expected);
  x.expect_nothing_outside();
}

// A plain TEST, since the worker count is what is under test. It runs `fixture::ScratchArchive`
// directly, because `Extraction` would add a -j of its own.
TEST(QdvExtractJobs, WorkerCountMustBeAWholeNumberFromOne) {
  // Zero, a word, a negative, a fraction and an empty argument must each end with status 2 and an
  // empty target, so the count is judged before any member is written.
  for (const char* jobs : {"0", "x", "-1", "2.5", ""}) {
    SCOPED_TRACE(jobs);
    fixture::ScratchArchive x(fixture::Archive{.members = {{.name = "A", .data = "a"}}});
    auto run = x.qdv({"extract", "-j", jobs, "-C", "work", "ARCHIVE"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("qdv: ", 0), 0u) << run.err;
    EXPECT_TRUE(x.files().empty());
  }
  fixture::ScratchArchive x(fixture::Archive{.members = {{.name = "A", .data = "a"}}});
  // The long option with `=` is the accepted form tried here, and proves that the rejections above
  // are due to the values.
  auto run = x.qdv({"extract", "--jobs=3", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), (Contents{{"A", "a"}}));
}

TEST_P(QdvExtract, FlatNamesThatFlattenAlikeKeepTheirOrder) {
  // A large member, then a small one of the same flattened name, among
  // members that keep the workers busy.
  const std::string big(4 << 20, 'b');
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "-k" : "replaced");
    fixture::Archive archive;
    Contents expected;
    for (int i = 0; i < 40; ++i) {
      std::string name = "FILL";
      name += std::to_string(i);
      archive.members.push_back({.name = name, .data = std::string(20000, 'f')});
      expected[name] = std::string(20000, 'f');
    }
    // `A\B` flattens to `A_B`, the stored name of the next member, so two different names compete
    // for one file.
    archive.members.push_back({.name = "A\\B", .data = big});
    archive.members.push_back({.name = "A_B", .data = "small"});
    // Without -k the later, small member replaces the large one. With -k the large one stays, and
    // the refusal names the second member by its stored name.
    expected["A_B"] = keep ? big : "small";
    Extraction x(archive);
    std::vector<std::string> options = {"--flat"};
    if (keep) options.push_back("-k");
    auto run = x.extract(options);
    EXPECT_EQ(run.err, fixture::as_printed(
                           keep ? refused("A_B", "the file exists (--keep-old-files)") : ""));
    EXPECT_EQ(run.status, keep ? 1 : 0);
    EXPECT_EQ(tree(x.work), expected);
    x.expect_nothing_outside();
  }
}

// Runs at 2, 3 and 4 workers whatever `fixture::worker_counts` holds, and gives -j itself, hence
// the plain TEST.
TEST(QdvExtractJobs, MembersPastTheWindowOfMembersInFlightAreEachWrittenOnce) {
  // Far more members than the workers keep in flight at once, each of its
  // own bytes, some refused: the window fills and drains many times over,
  // and every member comes out exactly once, in its own file.
  fixture::Archive archive;
  Contents expected;
  std::string err;
  for (int i = 0; i < 1500; ++i) {
    std::string number = std::to_string(i);
    // True for 299, 599, 899, 1199 and 1499: five refusals spread over the table, which leaves
    // 1495 files. With the entry for D, `expected` has 1496.
    if (i % 300 == 299) {
      archive.members.push_back({.name = "..\\" + number, .data = number});
      err += refused("..\\" + number, "the name has an empty, . or .. level");
      continue;
    }
    // The contents carry the member's own number, so a file that got another member's bytes, or
    // was written under the wrong name, does not compare equal.
    archive.members.push_back({.name = "D\\" + number, .data = "member " + number});
    expected["D/" + number] = "member " + number;
  }
  expected["D"] = "<dir>";
  for (const char* jobs : {"2", "3", "4"}) {
    SCOPED_TRACE(jobs);
    fixture::ScratchArchive x(archive);
    auto run = x.qdv({"extract", "-j", jobs, "-v", "-C", "work", "ARCHIVE"});
    EXPECT_EQ(run.err, fixture::as_printed(err));
    EXPECT_EQ(run.status, 1);
    std::string names;
    // The expected -v output is rebuilt from the table itself, leaving out the `..` names. A
    // member reported twice, skipped or out of turn makes the text differ.
    for (const auto& member : archive.members)
      if (member.name.rfind("..", 0) != 0) names += member.name + "\n";
    EXPECT_EQ(run.out, fixture::as_printed(names));
    Contents written = tree(x.work);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_EQ(written, expected);
  }
}

// Beside -k, as tar has them: --skip-old-files leaves every existing file
// and says nothing (status 0); --keep-newer-files leaves one as new as the
// archive or newer, the archive's time standing for every member's, and
// says so (status 0).
TEST_P(QdvExtract, ExistingFilesSkippedOrKeptWhenAsNewAsTheArchive) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string err;
    int status;
    Contents after;
  };
  // The line for a file kept because of its age. It reads `kept`, not `refused`, and unlike a
  // refusal it leaves the status at 0, which is why each case here states its status and does not
  // derive it from `err`.
  auto kept = [](const std::string& name) {
    return "qdv: a.qdv: " + name +
           ": kept: the file there is as new as the archive, or newer (--keep-newer-files)\n";
  };
  const Case cases[] = {
      {"replaced",
       {},
       "",
       0,
       {{"OLDER", "member"}, {"SAME", "member"}, {"NEWER", "member"}, {"NEW", "member"}}},
      {"--skip-old-files",
       {"--skip-old-files"},
       "",
       0,
       {{"OLDER", "old"}, {"SAME", "old"}, {"NEWER", "old"}, {"NEW", "member"}}},
      {"--keep-newer-files",
       {"--keep-newer-files"},
       kept("SAME") + kept("NEWER"),
       0,
       {{"OLDER", "member"}, {"SAME", "old"}, {"NEWER", "old"}, {"NEW", "member"}}},
      {"-k",
       {"-k"},
       refused("OLDER", "the file exists (--keep-old-files)") +
           refused("SAME", "the file exists (--keep-old-files)") +
           refused("NEWER", "the file exists (--keep-old-files)"),
       1,
       {{"OLDER", "old"}, {"SAME", "old"}, {"NEWER", "old"}, {"NEW", "member"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Archive archive;
    for (const char* name : {"OLDER", "SAME", "NEWER", "NEW"})
      archive.members.push_back({.name = name, .data = "member"});
    Extraction x(archive);
    // Whole seconds, which every host's clock of files holds exactly.
    fs::file_time_type archive_time =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(x.archive_path));
    // The rounded time is put back on the archive itself. Otherwise SAME could be a fraction of a
    // second older than the archive and would be replaced, not kept.
    fs::last_write_time(x.archive_path, archive_time);
    // One file on each side of the archive's time and one exactly on it, the boundary that counts
    // as new enough to keep. NEW is left out, so every mode has one member with nothing in its
    // way.
    const std::pair<const char*, fs::file_time_type> existing[] = {
        {"OLDER", archive_time - std::chrono::hours(1)},
        {"SAME", archive_time},
        {"NEWER", archive_time + std::chrono::hours(1)},
    };
    for (const auto& [name, time] : existing) {
      fixture::write_file(x.work + "/" + name, "old");
      // Must come after the write, which would itself set the file's time to now.
      fs::last_write_time(x.work + "/" + name, time);
    }
    auto run = x.extract(c.options);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(tree(x.work), c.after);
    x.expect_nothing_outside();
  }
  // The overwrite modes are one choice.
  Extraction x({.members = {{.name = "A", .data = "a"}}});
  // The three pairs that can be made of the three modes. All runs share one target, so the check
  // after the loop shows that none of them wrote A before the options were turned down.
  for (auto pair : {std::pair{"-k", "--skip-old-files"},
                    {"-k", "--keep-newer-files"},
                    {"--skip-old-files", "--keep-newer-files"}}) {
    auto both = x.extract({pair.first, pair.second});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("cannot be given together"), std::string::npos) << both.err;
  }
  EXPECT_TRUE(tree(x.work).empty());
}

// --strip-components=N leaves off the first N levels of each stored name,
// as tar does: a member with no more levels is passed over, patterns still
// match the whole stored name, a refusal names the path that was meant, and
// what is left is judged as any stored name is.
TEST_P(QdvExtract, StripComponentsLeavesOffTheFirstLevels) {
  struct Case {
    const char* what;
    std::vector<std::string> words; // the options, then the patterns
    std::string err;
    Contents after;
  };
  // README has one level and is passed over in silence once any is stripped, with status 0.
  // `a/b\C.txt` counts as three levels, giving `b/C.txt` and then `C.txt`. `..\UP\x` is written as
  // `UP/x`, because the level that would be refused is gone. The case that strips none selects
  // README alone, as the unstripped `..` name would be refused and the loop expects status 0.
  const Case cases[] = {
      {"one level",
       {"--strip-components=1"},
       "",
       {{"A1", "<dir>"},
        {"A1/TOWN.DAT", "town"},
        {"x.dat", "x"},
        {"b", "<dir>"},
        {"b/C.txt", "c"},
        {"UP", "<dir>"},
        {"UP/x", "up"}}},
      {"two levels",
       {"--strip-components", "2"},
       "",
       {{"TOWN.DAT", "town"}, {"C.txt", "c"}, {"x", "up"}}},
      {"more levels than any name has", {"--strip-components=9"}, "", {}},
      {"none", {"--strip-components=0", "README"}, "", {{"README", "readme"}}},
      {"a pattern matches the whole stored name",
       {"--strip-components=1", "MAPS*"},
       "",
       {{"A1", "<dir>"}, {"A1/TOWN.DAT", "town"}, {"x.dat", "x"}}},
      {"flattened after the levels are left off",
       {"--flat", "--strip-components=1"},
       "",
       {{"A1_TOWN.DAT", "town"}, {"x.dat", "x"}, {"b_C.txt", "c"}, {"UP_x", "up"}}},
  };
  Archive archive = {.members = {
                         {.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                         {.name = "README", .data = "readme"},
                         {.name = "MAPS\\x.dat", .data = "x"},
                         {.name = "a/b\\C.txt", .data = "c"},
                         {.name = "..\\UP\\x", .data = "up"},
                     }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x(archive);
    auto run = x.extract(c.words);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(tree(x.work), c.after);
    x.expect_nothing_outside();
  }
  // A refusal names the path beneath the target, and the whole stored name.
  Extraction x(archive);
  // A plain file stands where the stripped path `A1\TOWN.DAT` needs a directory. The message must
  // then name the member in full but the obstacle as `A1`, without MAPS.
  fixture::write_file(x.work + "/A1", "a file");
  auto level = x.extract({"--strip-components=1", "MAPS\\A1\\*"});
  EXPECT_EQ(level.err, fixture::as_printed(refused("MAPS\\A1\\TOWN.DAT", "A1 is not a directory")));
  EXPECT_EQ(level.status, 1);
  auto bad = x.extract({"--strip-components=-1"});
  EXPECT_EQ(bad.status, 2);
  // Neither the refused member nor the run with the bad count may have touched the file planted
  // above.
  EXPECT_EQ(tree(x.work), (Contents{{"A1", "a file"}}));
}

TEST_P(QdvExtract, ANewDirectoryGetsWhatAnEmptyOneWould) {
  // The same run into an empty directory and into one not there yet: the
  // same tree, output, messages and status, and nothing else left beside.
  struct Case {
    const char* what;
    std::vector<fixture::Member> members;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"levels in two spellings, a later member over an earlier",
       {{.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
        {.name = "maps\\a1\\empty.dat", .data = ""},
        {.name = "README", .data = "first"},
        {.name = "README", .data = "the later one"}},
       {"-v"}},
      {"refusals: a file where a level goes, names that leave the tree",
       {{.name = "A", .data = "a"},
        {.name = "A\\B", .data = "b"},
        {.name = "..\\up", .data = "u"},
        {.name = "\\root", .data = "r"},
        {.name = "ok", .data = "ok"}},
       {}},
      {"existing files kept", {{.name = "R", .data = "1"}, {.name = "R", .data = "2"}}, {"-k"}},
      {"a member cut short",
       {{.name = "D\\CUT", .data = "abc", .data_length = 100}, {.name = "D\\after", .data = "x"}},
       {}},
      {"flattened names that meet",
       {{.name = "D\\B", .data = "first"}, {.name = "D_B", .data = "second"}},
       {"--flat"}},
  };
  // The two runs differ in the word after -C and in nothing else, so any difference in their
  // results comes from the target.
  auto run_into = [](const Extraction& x, const std::string& target,
                     const std::vector<std::string>& options) {
    std::vector<std::string> words{"extract"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-C", target, "ARCHIVE"});
    return x.qdv(words);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x({.members = c.members});
    fixture::ToolRun into_empty = run_into(x, "work", c.options);
    fixture::ToolRun into_new = run_into(x, "fresh", c.options);
    std::string said = into_empty.err;
    // Messages about the first target are reworded for the second before they are compared. The
    // search resumes at the same place, which is safe to repeat because `fresh` does not contain
    // `work`. Every `work` is replaced, so no member name in the cases may contain it.
    for (std::size_t at = said.find("work"); at != std::string::npos; at = said.find("work", at))
      said.replace(at, 4, "fresh");
    EXPECT_EQ(into_new.status, into_empty.status);
    EXPECT_EQ(into_new.out, into_empty.out);
    EXPECT_EQ(into_new.err, said);
    EXPECT_EQ(tree(x.scratch / "fresh"), tree(x.work));
    Contents beside = x.beside();
    // A working tree left behind under another name would raise the count. On failure the last
    // name in map order is printed.
    EXPECT_EQ(beside.size(), 3u) << (--beside.end())->first; // a.qdv, fresh and work
  }
}

// extract --layered writes the tree of archives in load order as plain
// extract writes one archive's: into a directory not there yet as into an
// empty one, and with --strip-components leaving off the first levels.
TEST_P(QdvExtract, LayeredTakesTheTargetAndLevelsAsPlainExtractDoes) {
  struct Case {
    std::vector<std::string> options;
    Contents after;
  };
  // b.qdv is later in load order, so its `maps\a1\town.dat` supplies the contents while the path
  // keeps the spelling of a.qdv, on every host. With two levels stripped, `SOUNDS\BELL.WAV` has
  // nothing left and only TOWN.DAT remains.
  const Case cases[] = {
      {{},
       {{"MAPS", "<dir>"},
        {"MAPS/A1", "<dir>"},
        {"MAPS/A1/TOWN.DAT", "mod town"},
        {"MAPS/x.dat", "x"},
        {"README", "readme"},
        {"SOUNDS", "<dir>"},
        {"SOUNDS/BELL.WAV", "ring"}}},
      {{"--strip-components=1"},
       {{"A1", "<dir>"}, {"A1/TOWN.DAT", "mod town"}, {"x.dat", "x"}, {"BELL.WAV", "ring"}}},
      {{"--strip-components", "2"}, {{"TOWN.DAT", "mod town"}}},
      {{"--strip-components=9"}, {}},
  };
  const Archive base = {.members = {{.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                                    {.name = "README", .data = "readme"},
                                    {.name = "MAPS\\x.dat", .data = "x"}}};
  const Archive mod = {.members = {{.name = "maps\\a1\\town.dat", .data = "mod town"},
                                   {.name = "SOUNDS\\BELL.WAV", .data = "ring"}}};
  for (const char* target : {"work", "fresh"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(target) + (c.options.empty() ? "" : " " + c.options[0]));
      Extraction x(base);
      // An assertion and not an expectation: without the second archive the run would fail for a
      // reason that has nothing to do with layering.
      ASSERT_TRUE(fixture::write_file(x.scratch / "b.qdv", fixture::build_archive(mod)));
      std::vector<std::string> words{"extract", "--layered"};
      words.insert(words.end(), c.options.begin(), c.options.end());
      words.insert(words.end(), {"-C", target, "a.qdv", "b.qdv"});
      auto run = x.qdv(words);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
      // With nine levels stripped no member is written, yet `fresh` must still have been made.
      // This has to hold before `tree` walks the directory.
      ASSERT_TRUE(fs::is_directory(x.scratch / target));
      EXPECT_EQ(tree(x.scratch / target), c.after);
    }
  }
}

TEST_P(QdvExtract, ANewDirectoryIsMadeOnlyInOneThatIsThere) {
  struct Case {
    const char* target;
    int status;
    const char* made; // beneath the scratch directory; null: nothing
  };
  // Only the last level of a target may be made: `work/deeper` succeeds because `work` is there,
  // `missing/deeper` does not. A trailing separator makes no difference.
  const Case cases[] = {
      {"fresh", 0, "fresh"},
      {"fresh/", 0, "fresh"},
      {"work/deeper", 0, "work/deeper"},
      {"missing/deeper", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Extraction x({.members = {{.name = "D\\A", .data = "a"}}});
    fixture::ToolRun run = x.qdv({"extract", "-C", c.target, "ARCHIVE"});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.made != nullptr) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(tree(x.scratch / c.made), (Contents{{"D", "<dir>"}, {"D/A", "a"}}));
    } else {
      EXPECT_EQ(run.err.rfind(std::string("qdv: ").append(c.target).append(": "), 0), 0u)
          << run.err;
    }
    Contents beside = x.beside();
    // Only the targets starting with `f` add a name beside a.qdv and `work`, making three.
    // `work/deeper` lies inside `work`, and a failed run must not leave `missing` behind, so both
    // give two.
    EXPECT_EQ(beside.size(), c.target[0] == 'f' ? 3u : 2u) << (--beside.end())->first;
  }
}
