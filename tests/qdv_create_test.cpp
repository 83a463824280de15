// qdv create: round trips, order, every refusal, and that a failure never
// leaves a half-written archive where a good one stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/named_fixtures.h"
#include "support/sample_archive.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// Every creation runs at the default number of workers, at one, and at the
// most the command line takes (more than the writer runs, and than most
// archives here have members): the same archive each time.
class QdvCreate : public testing::TestWithParam<const char*> {};

// An empty parameter stands for a run with no -j at all, which is how the default number of
// workers gets tested.
INSTANTIATE_TEST_SUITE_P(Jobs, QdvCreate, testing::Values("", "1", "1024"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // gtest builds test names from this and takes only letters, digits and
                           // underscores, not an empty string. So "" becomes "default" and "1024"
                           // becomes "j1024".
                           return *info.param == 0 ? std::string("default")
                                                   : std::string("j") + info.param;
                         });

// A scratch directory with the paths that a creation reads and writes in it. Tests that only need
// the directory start it from an empty string instead of archive bytes.
struct Repack : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  // qdv create with these words after the command, and -j as the test has it.
  fixture::ToolRun create(std::vector<std::string> words) const {
    // GetParam has a value only while a TEST_P of QdvCreate runs, so plain TEST bodies must call
    // qdv directly instead of this method.
    std::string jobs = QdvCreate::GetParam();
    // Both insertions go to the front, so the last one made comes first: {"new.qdv", "."} with "1"
    // turns into create -j 1 new.qdv . and the caller's words keep their order.
    if (!jobs.empty()) words.insert(words.begin(), {"-j", jobs});
    words.insert(words.begin(), "create");
    return qdv(words);
  }
  // These initialisers run after the base class is constructed, so scratch is already set. The
  // commands name the same files relative to the scratch directory: "tree", "order.txt" and
  // "new.qdv".
  std::string tree = scratch / "tree";
  std::string order = scratch / "order.txt";
  std::string made = scratch / "new.qdv";

  // Extract, list, create from the listing: the modder's loop.
  void round_trip() const {
    fs::create_directory(tree);
    // A failed ASSERT returns from round_trip alone. The calling test carries on, so its own
    // checks on new.qdv may then fail as a consequence of this one.
    ASSERT_EQ(qdv({"extract", "-C", "tree", "ARCHIVE"}).status, 0);
    auto listed = qdv({"list", "ARCHIVE"});
    ASSERT_EQ(listed.status, 0);
    // The listing is handed on unaltered, so create has to accept the names as list prints them,
    // with backslashes between the levels.
    fixture::write_file(order, listed.out);
    auto created = create({"-C", "tree", "-T", "order.txt", "new.qdv"});
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.status, 0);
  }
  // Everything beside the archive but the inputs: no temporary file stays.
  Contents left_over() const {
    // The result maps file names to contents, so one comparison shows both an unexpected extra
    // file and a changed archive. Erasing an input that a test did not make has no effect.
    Contents all = beside();
    for (const char* input : {"a.qdv", "work", "tree", "order.txt"})
      all.erase(input);
    return all;
  }
};

// More members than one block of the table holds (1024 records), so that
// the records after the first block show whether the block was cleared.
Archive past_one_table_block() {
  Archive archive;
  // 1100 members fill the first block of 1024 and put 76 records into the second. Counting from
  // 10000 keeps the names distinct and five digits long.
  for (int i = 0; i < 1100; ++i) {
    // Sizes run from 0 to 6 bytes and start over, so every seventh member is empty, beginning with
    // the first.
    archive.members.push_back({.name = std::to_string(10000 + i), .data = std::string(i % 7, 'x')});
  }
  return archive;
}

// Neighbouring members sit in different directories, so their order is not one that a sorted walk
// of the tree would give. Only the listing can bring it back.
Archive generated() {
  Archive archive;
  for (int i = 0; i < 300; ++i) {
    // The remainder by 3 picks the directory: member 3 goes to MAPS\A3, member 4 to tiles and
    // member 5 to Deep\er\Still. The running number in the file name keeps the full names
    // distinct.
    std::string dir = i % 3 == 0   ? "MAPS\\A" + std::to_string(i % 7)
                      : i % 3 == 1 ? "tiles"
                                   : "Deep\\er\\Still";
    // The size is 37 times the number, modulo 5000: member 0 is empty, member 4 holds 148 times
    // 'e', member 135 has 4995 bytes and member 136 wraps round to 32.
    archive.members.push_back({.name = dir + "\\F" + std::to_string(i) + ".Dat",
                               .data = std::string(static_cast<std::size_t>(i * 37 % 5000),
                                                   static_cast<char>('a' + i % 26))});
  }
  return archive;
}

} // namespace

TEST_P(QdvCreate, RoundTripGivesTheIdenticalArchive) {
  const std::pair<const char*, std::string> cases[] = {
      {"sample", fixture::build_archive(fixture::sample_archive())},
      {"one member", fixture::build_archive({.members = {{.name = "A", .data = "data"}}})},
      {"empty members and nested levels", fixture::build_archive(generated())},
      {"no members", fixture::build_archive({})},
      {"more members than one table block", fixture::build_archive(past_one_table_block())},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    Repack x(bytes);
    x.round_trip();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary archives, as
    // EXPECT_EQ would.
    EXPECT_TRUE(fixture::read_file(x.made) == bytes);
    EXPECT_TRUE(x.left_over() == (Contents{{"new.qdv", bytes}}));
    // Read back by both programs as the original is.
    EXPECT_EQ(fixture::run_tool({x.made}).out, x.run({}).out);
    // A check that finds nothing to report prints nothing and ends with status 0, so both are
    // looked at.
    auto check = x.qdv({"check", "new.qdv"});
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.status, 0);
  }
}

TEST_P(QdvCreate, DirectoriesAreWalkedInByteOrderAndListsKeepTheirOrder) {
  // There is no original archive to repack here; the members come from files written into the tree
  // below.
  Repack x(std::string{});
  fs::create_directories(x.tree + "/b/Z");
  fs::create_directories(x.tree + "/C"); // byte order: C before b, Z before a
  fixture::write_file(x.tree + "/b/Z/z", "1");
  fixture::write_file(x.tree + "/b/a", "2");
  fixture::write_file(x.tree + "/C/x", "3");
  fixture::write_file(x.tree + "/A", "4");
  auto walked = x.create({"-C", "tree", "new.qdv", "."});
  EXPECT_EQ(walked.err, "");
  EXPECT_EQ(walked.status, 0);
  // Files and directories are sorted together at each level: A, C, b by byte value, and inside b
  // the directory Z ahead of the file a. The walk finishes b\Z before it goes on to b\a.
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines({"A", "C\\x", "b\\Z\\z", "b\\a"}));

  // The same output path is used again, so this run replaces the archive just made. Names given
  // one by one keep their order, although a sort would put A first.
  auto named = x.create({"-C", "tree", "new.qdv", "b/a", "A"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines({"b\\a", "A"}));

  // The two lines differ in both separator and line end: a slash with CR LF, then a backslash with
  // LF. The stored names must come out with backslashes and no stray CR.
  fixture::write_file(x.order, "b/Z/z\r\nC\\x\n");
  auto listed = x.create({"-C", "tree", "-T", "order.txt", "new.qdv"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines({"b\\Z\\z", "C\\x"}));
  // Lookup folds case and takes either separator: b\z\z finds b\Z\z, which holds "1", and c/x
  // finds C\x, which holds "3". The output is the two contents joined in the order asked for.
  EXPECT_EQ(x.qdv({"cat", "new.qdv", "b\\z\\z", "c/x"}).out, "13");
}

TEST_P(QdvCreate, AWalkOfManyDirectoriesGivesTheSameArchiveAtEveryNumberOfWorkers) {
  // Directories listed ahead of the walk on several workers still come out
  // depth first in byte order: levels of mixed case, files between
  // directories, empty files, empty directories and directories of
  // directories alone, and excluded directories at several levels, whose
  // files are never members.
  Repack x(std::string{});
  std::vector<std::vector<std::string>> files; // levels of each, as stored
  // Numbers repeat after twelve, and the suffix tells the halves apart: 0 gives d0a, 12 gives d0B,
  // 1 gives D1a and 13 gives D1B. No two names are equal even with case folded, so the tree also
  // fits a host that ignores case.
  for (int top = 0; top < 24; ++top) {
    std::string name = top % 2 == 0 ? "d" : "D";
    name += std::to_string(top % 12);
    name += top < 12 ? "a" : "B";
    // A top directory gets from none to four directories below it. Number 4, for one, gets x0, Y1,
    // x2 and Y3.
    for (int below = 0; below < top % 5; ++below) {
      std::string level = below % 2 == 0 ? "x" : "Y";
      level += std::to_string(below);
      std::vector<std::string> levels{name, level};
      // The three files then go into Y3/deep and none into Y3 itself, which makes Y3 a directory
      // that holds only a directory.
      if (below == 3) levels.push_back("deep");
      // Appended throughout: GCC 12 warns falsely on "/" + ... at -O3.
      fs::path directory = x.tree;
      for (const std::string& part : levels)
        directory /= part;
      fs::create_directories(directory);
      for (int file = 0; file < 3; ++file) {
        std::string leaf = "f";
        leaf += std::to_string(file);
        if (file != 1) leaf += ".dat";
        std::vector<std::string> path = levels;
        path.push_back(leaf);
        files.push_back(path);
      }
    }
    // This also creates the top directory itself, which the file m needs where the loop above made
    // no levels. The file under SKIP is kept out of the expected list.
    fs::create_directories(x.tree + "/" + name + "/SKIP/under");
    fixture::write_file(x.tree + "/" + name + "/SKIP/under/never", "never");
    if (top % 4 == 0) fs::create_directories(x.tree + "/" + name + "/empty");
    files.push_back({name, "m"});     // between the levels in byte order
    files.push_back({name + ".txt"}); // beside its directory
  }
  Archive expected;
  // Sorting the lists of levels, not the joined names, gives the order of a depth-first walk. As
  // levels, d0a comes before d0a.txt, so everything inside the directory precedes the file beside
  // it. As joined text, d0a.txt would come before d0a\m, because '.' is a smaller byte than '\'.
  std::sort(files.begin(), files.end());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string stored;
    std::string path = x.tree;
    for (const std::string& level : files[i]) {
      if (!stored.empty()) stored += '\\';
      stored += level;
      path += '/';
      path += level;
    }
    // Size and fill letter follow from the sorted position, so members written in the wrong order
    // would change the archive's bytes. Position 0 and every fourth after it are empty, position 1
    // holds 131 times 'b', and position 23 wraps to 13 times 'x'.
    std::string data(i % 4 == 0 ? 0 : i * 131 % 3000, static_cast<char>('a' + i % 26));
    fixture::write_file(path, data);
    expected.members.push_back({.name = stored, .data = data});
  }
  auto run = x.create({"-C", "tree", "--exclude", "*/SKIP", "new.qdv", "."});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> names;
  for (const fixture::Member& member : expected.members)
    names.push_back(member.name);
  // The names are compared before the bytes, so that a mistake in the walk shows as a readable
  // difference.
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines(names));
  EXPECT_TRUE(fixture::read_file(x.made) == fixture::build_archive(expected));
}

TEST_P(QdvCreate, MembersComeInTheOrderOfTheCommandLine) {
  struct Case {
    const char* what;
    std::vector<std::string> words; // after "create -C tree"
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"PATHs as named, ./ prefixes stripped",
       {"new.qdv", "./C", "A", "././sub/a"},
       {"C", "A", "sub\\a"}},
      {"a list before the PATHs", {"new.qdv", "-T", "one.txt", "A", "C"}, {"B", "A", "C"}},
      {"a list between PATHs", {"new.qdv", "A", "-T", "one.txt", "C"}, {"A", "B", "C"}},
      {"a list after the PATHs", {"new.qdv", "A", "C", "--files-from=one.txt"}, {"A", "C", "B"}},
      {"a list before the archive", {"-T", "one.txt", "new.qdv", "A"}, {"B", "A"}},
      {"two lists, and a directory walked where it stands",
       {"new.qdv", "-T", "two.txt", "sub", "-T", "one.txt", "A"},
       {"D", "C", "sub\\Z", "sub\\a", "B", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repack x(std::string{});
    fs::create_directories(x.tree + "/sub");
    for (const char* name : {"A", "B", "C", "D", "sub/Z", "sub/a"})
      fixture::write_file(x.tree + "/" + name, std::string("<") + name + ">");
    // The lists lie beside the tree, not in it: -C changes where members are looked for, but not
    // where the lists and the archive are.
    fixture::write_file(x.scratch / "one.txt", "B\n");
    fixture::write_file(x.scratch / "two.txt", "D\nC\n");
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), {"-C", "tree"});
    auto run = x.create(words);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines(c.members));
    // Each member holds its own file's bytes.
    std::vector<std::string> cat = {"cat", "new.qdv"};
    // The files were written with slashes in their text while the members are stored with
    // backslashes, so sub\a is expected to give <sub/a>.
    std::string bytes;
    for (const std::string& member : c.members) {
      cat.push_back(member);
      std::string path = member;
      std::replace(path.begin(), path.end(), '\\', '/');
      bytes += "<" + path + ">";
    }
    EXPECT_EQ(x.qdv(cat).out, bytes);
  }
}

TEST_P(QdvCreate, ListsSkipEmptyLinesKeepALastOneAndWithNullEndNamesInNulBytes) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> options;
    std::vector<std::string> members;
  };
  // 200 bytes, one separator and 54 bytes make exactly 255, so the separator counts towards the
  // limit.
  const std::string longest = std::string(200, 'D') + "\\" + std::string(54, 'F');
  const Case cases[] = {
      {"empty lines skipped, CR LF taken", "\nA\n\n\r\nB\r\n\n", {}, {"A", "B"}},
      {"a last line with no newline kept", "A\nB", {}, {"A", "B"}},
      {"--null: NUL bytes end the names, empty ones skipped, the last kept",
       std::string("A\0\0B\0C", 7),
       {"--null"},
       {"A", "B", "C"}},
      {"a stored name of 255 bytes, the most that fits", longest + "\n", {}, {longest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repack x(std::string{});
    fs::create_directories(x.tree + "/" + std::string(200, 'D'));
    for (const std::string& name : {std::string("A"), std::string("B"), std::string("C")})
      fixture::write_file(x.tree + "/" + name, name);
    fixture::write_file(x.tree + "/" + std::string(200, 'D') + "/" + std::string(54, 'F'), "L");
    fixture::write_file(x.order, c.list);
    std::vector<std::string> words = {"-C", "tree", "-T", "order.txt", "new.qdv"};
    // The options go after the archive name, so --null has to apply to a list that was named
    // before it on the command line.
    words.insert(words.end(), c.options.begin(), c.options.end());
    auto run = x.create(words);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, fixture::lines(c.members));
  }
}

TEST_P(QdvCreate, WhatTheFormatCannotHoldIsRefusedAndNothingWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> list; // lines of the LIST
    std::string err;
  };
  const std::string level(200, 'D');
  const std::string file(100, 'F');
  // One byte over the limit: 200 + 1 + 55 = 256. No such file is put into the tree, so the refusal
  // has to come from the name's length and not from a failed open.
  const std::string just_too_long = level + "\\" + std::string(55, 'F');
  // Messages give the list's line number counted from 1, then the stored name or the host path. An
  // empty err marks the case whose message is checked only up to the path.
  const Case cases[] = {
      {"a stored name longer than 255 bytes",
       {level + "\\" + file},
       "qdv: order.txt:1: " + level + "\\" + file +
           ": refused: a stored name of 301 bytes (at most 255 fit)\n"},
      {"a stored name of 256 bytes",
       {just_too_long},
       "qdv: order.txt:1: " + just_too_long +
           ": refused: a stored name of 256 bytes (at most 255 fit)\n"},
      {"the same name twice",
       {"A", "B", "A"},
       "qdv: order.txt:3: A: refused: stored twice (" + fixture::host_path("tree/A") + ")\n"},
      // Every lookup folds A-Z: `qdv cat new.qdv a` would give A's bytes.
      {"the same name in another case",
       {"A", "B", "a"},
       "qdv: order.txt:3: a: refused: stored twice (" + fixture::host_path("tree/a") +
           "): the same name as A with A-Z folded\n"},
      {"a directory",
       {"DIR"},
       "qdv: order.txt:1: " + fixture::host_path("tree/DIR") + ": refused: not a plain file\n"},
      {"a file that is not there", {"NOPE"}, ""},
      // Cut at the NUL it would be A again, past the duplicate check.
      {"a NUL byte in a line",
       {"A", std::string("A\0zzz", 5)},
       "qdv: order.txt:2: refused: a NUL byte in the line (--null reads a list of names that end "
       "in NUL bytes)\n"},
      // The name rules keep a list from reading anything outside -C.
      {"a line that climbs out of the directory",
       {"../a.qdv"},
       "qdv: order.txt:1: ..\\a.qdv: refused: a stored name no extraction would take\n"},
      {"a line with a leading separator",
       {"/a.qdv"},
       "qdv: order.txt:1: \\a.qdv: refused: a stored name no extraction would take\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repack x(std::string{});
    fs::create_directories(x.tree + "/DIR");
    fs::create_directories(x.tree + "/" + level);
    fixture::write_file(x.tree + "/" + level + "/" + file, "long");
    fixture::write_file(x.tree + "/A", "a");
    fixture::write_file(x.tree + "/B", "b");
    // Plain text is enough for the old archive, since the test only asks whether these bytes are
    // still there afterwards.
    fixture::write_file(x.made, "the old archive");
    std::string lines;
    for (const std::string& line : c.list)
      lines += line + "\n";
    fixture::write_file(x.order, lines);
    auto run = x.create({"-C", "tree", "-T", "order.txt", "new.qdv"});
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, fixture::as_printed(c.err + "qdv: new.qdv: nothing written\n"));
    } else {
      // rfind with position 0 can match only at the very start, so this is a prefix test. What
      // follows the path, the reason the file could not be opened, is left open.
      EXPECT_EQ(run.err.rfind("qdv: order.txt:1: " + fixture::host_path("tree/NOPE") + ": ", 0), 0u)
          << run.err;
    }
    EXPECT_EQ(run.status, 2);
    // This covers both halves of the promise: the old bytes are unchanged, and no temporary file
    // lies beside them.
    EXPECT_TRUE(x.left_over() == (Contents{{"new.qdv", "the old archive"}}));
  }
}

TEST_P(QdvCreate, TheArchiveIsNeverAmongItsOwnMembers) {
  Repack x(std::string{});
  fs::create_directory(x.tree);
  fixture::write_file(x.tree + "/A", "a");
  // The archive from the first round stays in the tree, so the second walk meets it as an existing
  // file. The round number doubles as the expected exit status, 0 and then 1.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a new archive" : "replacing the one made before");
    auto run = x.create({"-C", "tree", "tree/self.qdv", "."});
    // The archive written, which the walk finds where the host gives it a
    // hidden name, is passed over; the one it replaces is left out, as
    // files the walk cannot store are, with status 1.
    EXPECT_EQ(run.status, round);
    EXPECT_EQ(run.err, round == 0
                           ? ""
                           : fixture::as_printed("qdv: " + fixture::host_path("tree/self.qdv") +
                                                 ": the archive being written; left out\n"));
    // Status 1 still means that an archive was written: in both rounds it can be listed and holds
    // A alone.
    EXPECT_EQ(x.qdv({"list", "tree/self.qdv"}).out, fixture::lines({"A"}));
  }
}

// A plain TEST, so it runs once and without -j, and calls qdv directly because create would ask
// for a parameter that is not there.
TEST(QdvCreate, ExcludedNamesAndEverythingBelowThemAreLeftOutWhereverMet) {
  struct Case {
    const char* what;
    std::vector<std::string> words; // after "COMMAND -C tree", the archive among them
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"a glob over every level",
       {"--exclude", "*.tmp", "new.qdv", "."},
       {"A.txt", "TMP\\deep\\y", "TMP\\x", "sub\\TMP\\z", "sub\\c.txt"}},
      {"a directory: all below it, at the level the glob names",
       {"new.qdv", ".", "--exclude", "tmp"},
       {"A.txt", "B.tmp", "sub\\TMP\\z", "sub\\c.txt", "sub\\d.tmp"}},
      {"again for more, a directory at any level",
       {"--exclude", "*/TMP", "--exclude=TMP", "new.qdv", "."},
       {"A.txt", "B.tmp", "sub\\c.txt", "sub\\d.tmp"}},
      {"PATHs named on the command line, files and directories",
       {"--exclude", "*.tmp", "--exclude", "SUB\\TMP", "new.qdv", "B.tmp", "sub", "A.txt", "TMP"},
       {"sub\\c.txt", "A.txt", "TMP\\deep\\y", "TMP\\x"}},
      {"a named file below an excluded directory",
       {"--exclude", "TMP", "new.qdv", "TMP/deep/y", "A.txt"},
       {"A.txt"}},
      {"the lines of a list",
       {"--exclude", "TMP", "--exclude", "sub/d.tmp", "-T", "list.txt", "new.qdv"},
       {"sub\\c.txt", "A.txt"}},
      {"patterns from a file: CR LF taken, empty lines skipped",
       {"--exclude-from", "crlf.txt", "new.qdv", "."},
       {"A.txt", "TMP\\deep\\y", "TMP\\x", "sub\\c.txt"}},
      {"two files and a pattern beside them",
       {"--exclude-from=crlf.txt", "--exclude-from", "plain.txt", "--exclude", "a.*", "new.qdv",
        "."},
       {"TMP\\deep\\y"}},
      {"a glob that matches nothing is no trouble",
       {"--exclude", "*.none", "new.qdv", "sub"},
       {"sub\\TMP\\z", "sub\\c.txt", "sub\\d.tmp"}},
  };
  for (const char* command : {"create", "update"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      Repack x(std::string{});
      for (const char* level : {"TMP/deep", "sub/TMP"})
        fs::create_directories(x.tree + "/" + level);
      // Each file holds its own path, so the expected data can be worked out from the member's
      // name further down.
      for (const char* name :
           {"A.txt", "B.tmp", "TMP/x", "TMP/deep/y", "sub/TMP/z", "sub/c.txt", "sub/d.tmp"})
        fixture::write_file(x.tree + "/" + name, name);
      fixture::write_file(x.scratch / "list.txt", "TMP/x\nsub/c.txt\nsub\\d.tmp\nA.txt\n");
      // If the CR stayed on the pattern, *.tmp would match none of these names and B.tmp would
      // turn up in the archive.
      fixture::write_file(x.scratch / "crlf.txt", "*.tmp\r\n\r\n\nsub/TMP\r\n");
      // The last line has no newline and must still count. In the case with two files, crlf.txt
      // removes the .tmp files and sub\TMP, this one removes TMP\x and all of sub, and a.* removes
      // A.txt, which leaves TMP\deep\y.
      fixture::write_file(x.scratch / "plain.txt", "TMP/x\nsub");
      // Updated, an archive of no members gives what create gives.
      fixture::write_file(x.made, fixture::build_archive({}));
      std::vector<std::string> words = c.words;
      words.insert(words.begin(), {command, "-C", "tree"});
      auto run = x.qdv(words);
      // Update says of each name that it adds a member; here every one does.
      std::string added;
      for (const std::string& member : c.members)
        added += "qdv: adding '" + member + "': no member of that name\n";
      // The command is turned into a std::string because == on two char pointers would compare
      // addresses. Create is expected to be silent, even about what it excluded.
      EXPECT_EQ(run.err, std::string(command) == "update" ? fixture::as_printed(added) : "");
      EXPECT_EQ(run.status, 0);
      Archive expected;
      for (const std::string& member : c.members) {
        std::string path = member;
        std::replace(path.begin(), path.end(), '\\', '/');
        expected.members.push_back({.name = member, .data = path});
      }
      // Both commands are held to the same bytes, so an update that starts from no members must
      // lay out the archive just as create does. On a mismatch the listing is printed instead of
      // the binary data.
      EXPECT_TRUE(fixture::read_file(x.made) == fixture::build_archive(expected))
          << x.qdv({"list", "new.qdv"}).out;
    }
  }
}

TEST(QdvCreate, AnExcludeFileThatCannotBeReadWritesNothing) {
  Repack x(std::string{});
  fs::create_directory(x.tree);
  fixture::write_file(x.tree + "/A", "a");
  fixture::write_file(x.made, "the old archive");
  // Both commands share one scratch directory, so the second round also relies on the first having
  // left the old archive alone.
  for (const char* command : {"create", "update"}) {
    SCOPED_TRACE(command);
    auto run = x.qdv({command, "-C", "tree", "--exclude-from", "none.txt", "new.qdv", "A"});
    // The message about the pattern file has to come first. For update this means that the text
    // standing in for an archive is not complained about before it.
    EXPECT_EQ(run.err.rfind("qdv: none.txt: ", 0), 0u) << run.err;
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(x.left_over() == (Contents{{"new.qdv", "the old archive"}}));
  }
}
