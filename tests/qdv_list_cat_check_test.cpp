// qdv list, cat and check end to end: standard output, standard error and
// the exit status of each case.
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
using fixture::lines;

namespace {

using Qdv = fixture::ScratchArchive;

// One run of the tool and what it must produce. The word ARCHIVE in words stands for the scratch
// archive, which the tool's messages call a.qdv. out and err are compared whole, so an empty
// string requires silence on that stream.
struct Case {
  const char* what;
  std::vector<std::string> words;
  std::string out;
  std::string err;
  // In these tables 0 means everything asked for was done, 1 that a name or pattern matched
  // nothing or a member came out short, and 2 that the archive itself could not be read.
  int status;
};

// Runs the cases in turn against one scratch archive, so a case must leave that archive and its
// directory as it found them. The checks are EXPECT, not ASSERT, so a failing case does not stop
// those after it.
void run_cases(const Qdv& qdv, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = qdv.qdv(c.words);
    EXPECT_EQ(run.out, c.out);
    // Only the expected error text goes through as_printed; standard output is compared byte for
    // byte as written in the case.
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
  }
}

// Data is laid end to end after the 520-byte header: README.TXT at 520, GRASS at 527, water at
// 532, the empty TOWN.DAT and the latin-1 member both at 537, LONG at 544. LONG has five bytes of
// data but claims 100000. The offsets in the tests below follow from these lengths, so changing a
// member's data or the order moves them.
const Archive members = {.members = {
                             {.name = "README.TXT", .data = "read me"},
                             {.name = "TILES\\GRASS.STI", .data = "grass"},
                             {.name = "tiles\\water.sti", .data = "water"},
                             {.name = "MAPS\\A1\\TOWN.DAT", .data = ""},
                             {.name = "\xE9t\xE9\x01\"\\", .data = "latin-1"},
                             {.name = "LONG", .data = "12345", .data_length = 100000},
                         }};
// Built after members and before long_held, since globals in one source file are initialised in
// the order they are written. The file is 520 + 29 bytes of data + 6 records of 280 = 2229 bytes,
// which leaves 2229 - 544 = 1685 for LONG.
const std::string members_bytes = fixture::build_archive(members);
// LONG starts at 544 and runs on through the table to the end of the file.
const std::string long_held = std::to_string(members_bytes.size() - 544);

} // namespace

// Compares only the other tool's standard output, not its error text or status. The fixtures
// include an empty file, which list must take as an archive of no members and exit 0.
TEST(QdvList, PlainListingIsQdvextractsByteForByte) {
  for (const auto& [what, bytes] : fixture::valid_archives()) {
    SCOPED_TRACE(what);
    Qdv qdv(bytes);
    auto mine = qdv.qdv({"list", "ARCHIVE"});
    // The other tool is run with no arguments of its own here; its output is the expected value,
    // so no listing is spelled out in this test.
    auto theirs = qdv.run_beside({});
    EXPECT_EQ(mine.out, theirs.out);
    EXPECT_EQ(mine.err, "");
    EXPECT_EQ(mine.status, 0);
  }
}

// Covers the output forms of list and how patterns select. The long form totals the stated
// lengths, 7 + 5 + 5 + 0 + 7 + 100000 = 100024, although only part of LONG is in the file. In
// JSON, name_hex appears for the name that is not UTF-8 and available for the member cut short.
// Patterns choose members but do not order them: README.TXT is listed first though its pattern
// comes last.
TEST(QdvList, LongJsonAndPatterns) {
  Qdv qdv(members_bytes);
  run_cases(
      qdv,
      {
          {"long",
           {"list", "-l", "ARCHIVE"},
           lines({"    Length      Offset  Name", "----------  ----------  ----",
                  "         7         520  README.TXT", "         5         527  TILES\\GRASS.STI",
                  "         5         532  tiles\\water.sti",
                  "         0         537  MAPS\\A1\\TOWN.DAT",
                  "         7         537  \xE9t\xE9\x01\"\\",
                  "    100000         544  LONG  [" + long_held + " bytes in the file]",
                  "----------              ----", "    100024              6 members"}),
           "",
           0},
          {"json, lossless for a name that is not UTF-8",
           {"list", "--json", "ARCHIVE", "README.TXT", "\xE9*", "long"},
           lines({R"({"name":"README.TXT","offset":520,"length":7})",
                  "{\"name\":\"\xEF\xBF\xBDt\xEF\xBF\xBD\\u0001\\\"\\\\\",\"name_hex\":"
                  "\"e974e901225c\","
                  "\"offset\":537,\"length\":7}",
                  R"({"name":"LONG","offset":544,"length":100000,"available":)" + long_held + "}"}),
           "",
           0},
          {"patterns select their union, separators and case either way",
           {"list", "ARCHIVE", "tiles/*.sti", "*town*", "readme.txt"},
           lines({"README.TXT", "TILES\\GRASS.STI", "tiles\\water.sti", "MAPS\\A1\\TOWN.DAT"}),
           "",
           0},
          {"two patterns of one member: listed once, both used",
           {"list", "ARCHIVE", "readme.*", "*.TXT"},
           lines({"README.TXT"}),
           "",
           0},
          {"a pattern that matches nothing",
           {"list", "ARCHIVE", "*.wav", "readme.txt"},
           lines({"README.TXT"}),
           "qdv: a.qdv: *.wav: no member matches\n",
           1},
          {"-- ends the options",
           {"list", "--", "ARCHIVE", "-l"},
           "",
           "qdv: a.qdv: -l: no member matches\n",
           1},
      });
}

// JSON escapes every control, DEL and the C1 controls among them, so that
// no line commands the terminal it reaches; the text it decodes to is the
// name.
TEST(QdvList, JsonEscapesEveryControl) {
  // The bytes C2 9B are U+009B, a C1 control, and C2 A0 is U+00A0, the first code point past that
  // range. The second name is split into two literals because a hex escape takes as many hex
  // digits as follow, and the C would be read as part of \x9b.
  fixture::ScratchArchive x({.members = {{.name = "A\x1b\x7f", .data = "a"},
                                         {.name = "B\xc2\x9b"
                                                  "C\xc2\xa0",
                                          .data = "b"}}});
  auto run = x.qdv({"list", "--json", "ARCHIVE"});
  // In a raw string the backslashes are plain characters, so this looks for the six-character
  // escapes themselves and not for the control bytes.
  EXPECT_NE(run.out.find(R"({"name":"A\u001b\u007f",)"), std::string::npos) << run.out;
  // U+009B must come out escaped, while U+00A0 passes through as its two UTF-8 bytes because it is
  // not a control.
  EXPECT_NE(run.out.find("{\"name\":\"B\\u009bC\xc2\xa0\","), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0);
}

// A file that cannot be read as an archive gives status 2, apart from the 1 that a missing member
// gives. list, check and cat must report a damaged table in the same words, and cat must do so
// before it looks for the member.
TEST(QdvList, ArchivesThatCannotBeReadAreStatusTwo) {
  Qdv damaged(fixture::damaged_tables().front().bytes);
  // A directory with an archive's name, which list must turn down with its own message.
  std::filesystem::create_directory(damaged.scratch / "dir.qdv");
  run_cases(damaged,
            {
                {"damaged table",
                 {"list", "ARCHIVE"},
                 "",
                 "qdv: a.qdv: damaged archive: the entry table does not fit the file\n",
                 2},
                {"a directory", {"list", "dir.qdv"}, "", "qdv: dir.qdv: not a plain file\n", 2},
                {"check of a damaged table",
                 {"check", "ARCHIVE"},
                 "",
                 "qdv: a.qdv: damaged archive: the entry table does not fit the file\n",
                 2},
                {"cat from a damaged table",
                 {"cat", "ARCHIVE", "A"},
                 "",
                 "qdv: a.qdv: damaged archive: the entry table does not fit the file\n",
                 2},
            });
}

// Nothing creates none.qdv; the empty scratch archive only provides a place to run the tool in.
TEST(QdvList, MissingArchiveGetsTheHostsReason) {
  Qdv qdv(std::string{});
  auto run = qdv.qdv({"list", "none.qdv"});
  // The words are the host's own.
  std::string expected =
      qdv::host_is_windows ? "qdv: none.qdv: " : "qdv: none.qdv: No such file or directory\n";
  // rfind with position 0 can match only at the start, so this is a prefix test. On Windows it
  // covers just the tool's own part of the message; elsewhere the prefix is the whole line with
  // its newline.
  EXPECT_EQ(run.err.rfind(expected, 0), 0u) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 2);
}

// cat with whole names writes members in the order of the words, not of the table: water comes
// before grass when named first. A missing name or a short member sets status 1 but does not stop
// the rest.
TEST(QdvCat, NamedMembersInTheOrderNamed) {
  Archive archive = members;
  // Folds to the same name as README.TXT. It goes at the end so that the offsets of the six
  // members before it stay put and LONG still starts at 544.
  archive.members.push_back({.name = "readme.txt", .data = "the later one"});
  const std::string bytes = fixture::build_archive(archive);
  // LONG starts after the five members before it and runs to the end.
  const std::string held = bytes.substr(544);
  // LONG now runs over its own 5 bytes, the 13 of the added member and 7 records of 280, so held
  // is 1978 bytes long.
  Qdv qdv(bytes);
  run_cases(qdv, {
                     {"in the order named, whole names in any case and either separator",
                      {"cat", "ARCHIVE", "tiles/WATER.STI", "tiles\\grass.sti"},
                      "watergrass",
                      "",
                      0},
                     {"the later of two of the same name, as extraction leaves it",
                      {"cat", "ARCHIVE", "README.TXT"},
                      "the later one",
                      "",
                      0},
                     {"one missing: reported, the others still come out",
                      {"cat", "ARCHIVE", "TILES\\GRASS.STI", "NOPE", "tiles\\water.sti"},
                      "grasswater",
                      "qdv: a.qdv: NOPE: no such member\n",
                      1},
                     {"a wildcard makes a pattern: every member it matches, in table order",
                      {"cat", "ARCHIVE", "*.sti"},
                      "grasswater",
                      "",
                      0},
                     {"past the end of the file: the bytes that exist, reported",
                      {"cat", "ARCHIVE", "long", "MAPS\\A1\\TOWN.DAT"},
                      held,
                      "qdv: a.qdv: LONG: damaged member: " + std::to_string(held.size()) +
                          " of its 100000 bytes could be read\n",
                      1},
                 });
}

// A pattern expands at its own place among the words, and its matches come in table order. Names
// and patterns differ on duplicates: a pattern writes both stored copies, a plain name only the
// later one. Nothing is dropped for having been written already, so naming a member three ways
// writes it three times.
TEST(QdvCat, PatternsWriteTheirMembersInTableOrderWhereTheyStand) {
  Archive archive = members;
  // The brackets in the data of the added members mark where one member's bytes end and the next
  // begin in the joined output.
  archive.members.push_back({.name = "readme.txt", .data = "[the later one]"});
  // As a pattern, odd[1].txt means odd, then the one character 1, so it matches odd1.txt and not
  // this member. To reach this one the opening bracket is put in a set of its own: odd[[]1].txt.
  archive.members.push_back({.name = "odd[1].txt", .data = "[odd]"});
  archive.members.push_back({.name = "odd1.txt", .data = "[not odd]"});
  const std::string bytes = fixture::build_archive(archive);
  // With nine members LONG's range holds its 5 bytes, 29 of added data and 9 records of 280, 2554
  // in all.
  Qdv qdv(bytes);
  run_cases(qdv, {
                     {"each word in its place: a pattern between two names",
                      {"cat", "ARCHIVE", "maps\\a1\\town.dat", "TILES/*", "README.TXT"},
                      "grasswater[the later one]",
                      "",
                      0},
                     {"a pattern writes both of a name stored twice, a name only the later",
                      {"cat", "ARCHIVE", "readme.*", "readme.txt"},
                      "read me[the later one][the later one]",
                      "",
                      0},
                     {"a member named and matched comes out each time",
                      {"cat", "ARCHIVE", "tiles\\water.sti", "*water*", "tiles/water.sti"},
                      "waterwaterwater",
                      "",
                      0},
                     {"a pattern that matches nothing: reported, the others still come out",
                      {"cat", "ARCHIVE", "*.wav", "tiles/g*", "nope", "*.none"},
                      "grass",
                      "qdv: a.qdv: *.wav: no member matches\n"
                      "qdv: a.qdv: nope: no such member\n"
                      "qdv: a.qdv: *.none: no member matches\n",
                      1},
                     {"a bracket is a wildcard: a name that holds one is named with it bracketed",
                      {"cat", "ARCHIVE", "odd[1].txt", "odd[[]1].txt"},
                      "[not odd][odd]",
                      "",
                      0},
                     {"a damaged member that a pattern matches is reported under its stored name",
                      {"cat", "ARCHIVE", "l?ng", "tiles\\grass.sti"},
                      bytes.substr(544) + "grass",
                      "qdv: a.qdv: LONG: damaged member: " + std::to_string(bytes.size() - 544) +
                          " of its 100000 bytes could be read\n",
                      1},
                 });
}

// Covers bytes that a text-mode stream would change on Windows, where a newline gains a carriage
// return and 0x1A can end input.
TEST(QdvCat, BytesPassUntranslated) {
  // The length 7 must be given: built from the literal alone, the string would stop at the leading
  // zero byte and be empty.
  const std::string bytes("\0\n\r\x1a\r\n\xff", 7);
  // BIG is 9 MiB. Naming BIN on both sides of it shows that a large member neither loses bytes nor
  // upsets the order of what follows.
  Qdv qdv(Archive{.members = {{.name = "BIN", .data = bytes},
                              {.name = "BIG", .data = std::string(9 << 20, 'b')}}});
  auto run = qdv.qdv({"cat", "ARCHIVE", "BIN", "BIG", "BIN"});
  // EXPECT_TRUE on a comparison keeps a failure from printing megabytes of member data.
  EXPECT_TRUE(run.out == bytes + std::string(9 << 20, 'b') + bytes);
  EXPECT_EQ(run.status, 0);
}

// check writes its findings to standard output, so a clean archive means silence on both streams
// as well as status 0.
TEST(QdvCheck, CleanArchivesHaveNoFindings) {
  for (const auto& [what, bytes] : fixture::valid_archives()) {
    if (what == "names_that_climb_out") continue;
    // Listed as an archive of no members, checked as no archive (below).
    if (what == "empty_file") continue;
    SCOPED_TRACE(what);
    Qdv qdv(bytes);
    auto run = qdv.qdv({"check", "ARCHIVE"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// A file under 520 bytes is a finding, with status 1 and a line on standard output, not an
// unreadable archive with status 2. The limit is tested on both sides: 519 zero bytes are
// reported, 520 zero bytes are an archive with no members.
TEST(QdvCheck, AFileShorterThanTheHeaderIsAFinding) {
  // Bytes that are not zero, as a file that is not an archive holds.
  std::string noise;
  // The cast keeps the low byte, giving 41, 114, 187, 4 and so on. As 73 is odd, no value comes
  // twice in 100 steps, and the content is the same on each run.
  for (int i = 0; i < 100; ++i)
    noise += static_cast<char>(i * 73 + 41);
  // The entry count's first bytes there and the rest cut off.
  std::string cut_in_the_count(514, '\0');
  // The count begins at offset 512 and the file ends at 514, so a nonzero part of it is present.
  // check must report the short file and not act on that partial count.
  cut_in_the_count[512] = '\x05';
  const std::pair<const char*, std::string> short_files[] = {
      {"empty", ""},
      {"100 bytes of noise", noise},
      {"one byte short", std::string(519, '\0')},
      {"cut inside the entry count", cut_in_the_count},
  };
  for (const auto& [what, bytes] : short_files) {
    SCOPED_TRACE(what);
    Qdv qdv(bytes);
    auto run = qdv.qdv({"check", "ARCHIVE"});
    // The finding begins with the archive's name and not with qdv:, which marks the messages on
    // standard error.
    EXPECT_EQ(run.out, lines({"a.qdv: not an archive: " + std::to_string(bytes.size()) +
                              " bytes, shorter than the 520-byte header"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
  // A whole header with no members is an archive.
  Qdv empty_archive(std::string(520, '\0'));
  auto run = empty_archive.qdv({"check", "ARCHIVE"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
}

// Each kind of finding is provoked at least once, and the expected text fixes their order too:
// ranges and names of single members first, then clashing names, then overlaps by offset. Entries
// are counted from 1, so A and a are entries 1 and 6. x\y clashes with x_y because flattening
// turns the separator into an underscore.
TEST(QdvCheck, EachFindingOnALineOfItsOwn) {
  // Header 520 bytes, then AAAA (4), BBBBBB (6); the table of 9 records after.
  Archive archive = {.members = {
                         {.name = "A", .data = "AAAA"},
                         {.name = "B", .data = "BBBBBB"},
                         {.name = "PAST", .data = "", .data_offset = 520, .data_length = 1000000},
                         {.name = "HEAD", .data = "", .data_offset = 100, .data_length = 10},
                         {.name = "INSIDE_A", .data = "", .data_offset = 522, .data_length = 4},
                         {.name = "a", .data = ""},
                         {.name = "x\\y", .data = ""},
                         {.name = "x_y", .data = ""},
                         {.name = "..\\up", .data = ""},
                     }};
  // A holds 520 to 524, B 524 to 530 and INSIDE_A 522 to 526, while PAST claims 520 to 1000520. By
  // offset, a member is reported against the earlier one that reaches furthest, so INSIDE_A and B
  // are both set against PAST, though INSIDE_A also cuts into A. The empty members at 530 lie
  // within PAST's claim but overlap nothing.
  Qdv qdv(archive);
  std::string table_start = std::to_string(520 + 10);
  // 520 + 10 + 9 * 280 = 3050, so PAST runs over both the table at 530 and the end of the file.
  std::string size = std::to_string(520 + 10 + 9 * 280);
  auto run = qdv.qdv({"check", "ARCHIVE"});
  EXPECT_EQ(run.out,
            lines({"PAST: runs past the end of the file (offset 520, length 1000000, file " + size +
                       " bytes)",
                   "PAST: overlaps the entry table (offset 520, length 1000000, table at " +
                       table_start + ")",
                   "HEAD: overlaps the header (offset 100)",
                   "..\\up: unsafe to extract: the name has an empty, . or .. level",
                   "A: stored more than once (entry 1 and entry 6)",
                   "x\\y: flattens to the same file as x_y (x_y)",
                   "PAST: overlaps A (offsets 520 and 520)",
                   "INSIDE_A: overlaps PAST (offsets 520 and 522)",
                   "B: overlaps PAST (offsets 520 and 524)"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

// Help and version requests succeed with status 0 on standard output; a mistake in the command
// line gives status 2 and a message on standard error.
TEST(QdvConventions, HelpVersionAndUsageErrors) {
  Qdv qdv(fixture::build_archive(fixture::sample_archive()));
  struct Convention {
    const char* what;
    std::vector<std::string> words;
    // An empty piece is found in any text, so the usage errors check nothing about standard
    // output.
    const char* out_has; // a piece standard output must hold
    bool err_empty;
    int status;
  };
  // The usage errors differ in where they arise: the subcommand, an option, a missing operand, or
  // an option's value that is out of range or not a number.
  const Convention cases[] = {
      {"--help", {"--help"}, "Usage: qdv", true, 0},
      {"-h", {"-h"}, "Usage: qdv", true, 0},
      {"--version", {"--version"}, "qdv 1.0.0", true, 0},
      {"help COMMAND", {"help", "cat"}, "Usage: qdv cat", true, 0},
      {"a subcommand's --help", {"list", "--help"}, "--json", true, 0},
      {"unknown subcommand", {"frobnicate"}, "", false, 2},
      {"unknown option", {"list", "--frobnicate", "a.qdv"}, "", false, 2},
      {"help for no such command", {"help", "frobnicate"}, "", false, 2},
      {"cat without names", {"cat", "a.qdv"}, "", false, 2},
      {"no workers", {"create", "-j", "0", "new.qdv", "a.qdv"}, "", false, 2},
      {"workers not a number", {"create", "--jobs=all", "new.qdv", "a.qdv"}, "", false, 2},
  };
  for (const Convention& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = qdv.qdv(c.words);
    EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
    EXPECT_EQ(run.err.empty(), c.err_empty) << run.err;
    if (!c.err_empty) {
      // Checks only how the message starts; its wording is left open.
      EXPECT_EQ(run.err.rfind("qdv: ", 0), 0u) << run.err;
    }
    EXPECT_EQ(run.status, c.status);
  }
}

// An exclusion is compared level by level without regard to case or separator: tiles covers
// TILES\GRASS.STI and tiles/deep\water.sti but not TILESET.DAT, which merely starts with the same
// letters. One set of members is put through list, extract, diff and sum, which must agree on
// that.
TEST(QdvExclude, ReadingCommandsLeaveOutTheExcludedNamesAndAllBeneathThem) {
  const Archive game = {.members = {{.name = "README.TXT", .data = "read me"},
                                    {.name = "TILES\\GRASS.STI", .data = "grass"},
                                    {.name = "tiles/deep\\water.sti", .data = "water"},
                                    {.name = "TILESET.DAT", .data = "set"},
                                    {.name = "MAPS\\A1\\TOWN.DAT", .data = "town"}}};
  Qdv qdv(game);
  // Mixes a CRLF ending, a blank line and a plain newline. The listing below leaves out
  // README.TXT, so the carriage return must not count as part of *.txt, and TILESET.DAT remains,
  // so the blank line must not exclude everything.
  fixture::write_file(qdv.scratch / "out.txt", "*.txt\r\n\nmaps/a1\n");
  // The tree extract writes with the same exclusions, and a file beside it
  // that the exclusions cover too.
  fixture::ScratchArchive tree(game);
  // ASSERT, because the diff checks below mean nothing without this tree.
  ASSERT_EQ(tree.qdv({"extract", "-C", "work", "--exclude=tiles", "ARCHIVE"}).status, 0);
  // extract left out everything under tiles, so the directory is made here to hold a file that the
  // archive does not have.
  std::filesystem::create_directory(tree.work + "/TILES");
  fixture::write_file(tree.work + "/TILES/EXTRA", "extra");
  run_cases(qdv, {
                     {"list: a directory, whatever its case and separators",
                      {"list", "--exclude", "tiles", "ARCHIVE"},
                      lines({"README.TXT", "TILESET.DAT", "MAPS\\A1\\TOWN.DAT"}),
                      "",
                      0},
                     {"list -l: a glob at every level, and a file of them",
                      {"list", "-l", "--exclude=*.sti", "--exclude-from", "out.txt", "ARCHIVE"},
                      lines({"    Length      Offset  Name", "----------  ----------  ----",
                             "         3         537  TILESET.DAT", "----------              ----",
                             "         3              1 member"}),
                      "",
                      0},
                     {"list: a level below the top",
                      {"list", "--exclude", "tiles/deep", "ARCHIVE", "tiles*"},
                      lines({"TILES\\GRASS.STI", "TILESET.DAT"}),
                      "",
                      0},
                     {"list: a pattern whose members are all excluded matched nothing",
                      {"list", "--exclude", "maps", "ARCHIVE", "maps/*"},
                      "",
                      "qdv: a.qdv: maps/*: no member matches\n",
                      1},
                 });
  // An exclusion file that cannot be read stops the command before it lists anything, so members
  // meant to be left out are not shown. The reason in the message is the host's, hence the prefix
  // test.
  auto unreadable = qdv.qdv({"list", "--exclude-from", "none.txt", "ARCHIVE"});
  EXPECT_EQ(unreadable.out, "");
  EXPECT_EQ(unreadable.err.rfind("qdv: none.txt: ", 0), 0u) << unreadable.err;
  EXPECT_EQ(unreadable.status, 2);
  auto extracted = qdv.qdv({"extract", "-C", "work", "--exclude", "TILES", "ARCHIVE"});
  EXPECT_EQ(extracted.status, 0);
  // files() shows MAPS only as a directory, so the member beneath it is read separately. That
  // TILES is absent shows that no empty directory is made for excluded members.
  EXPECT_EQ(qdv.files(),
            (std::map<std::string, std::string>{
                {"README.TXT", "read me"}, {"TILESET.DAT", "set"}, {"MAPS", "<dir>"}}));
  EXPECT_EQ(fixture::read_file(qdv.work + "/MAPS/A1/TOWN.DAT"), "town");
  // diff: neither the excluded members nor the excluded files differ.
  auto diff = tree.qdv({"diff", "--exclude", "tiles", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(diff.out, "");
  EXPECT_EQ(diff.status, 0);
  // The same tree without the exclusion shows that the silence above came from it: a minus marks a
  // member the tree lacks, a plus a file the archive lacks.
  auto unexcluded = tree.qdv({"diff", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(unexcluded.out,
            lines({"- TILES\\GRASS.STI", "- tiles/deep\\water.sti", "+ TILES\\EXTRA"}));
  auto sums = qdv.qdv({"sum", "--exclude", "tiles", "--exclude=readme.txt", "ARCHIVE"});
  // sum may be left out of a build, and its output is checked only where it is present. A line
  // there is 64 characters of digest, two spaces and the name.
  if (sums.err.find("not built") == std::string::npos) {
    // Two lines, of the two members left.
    EXPECT_EQ(sums.out.size(), 2 * (64 + 2) + lines({"TILESET.DAT", "MAPS/A1/TOWN.DAT"}).size());
    EXPECT_NE(sums.out.find(lines({"  TILESET.DAT"})), std::string::npos);
    // sum writes the name with forward slashes although it is stored with backslashes.
    EXPECT_NE(sums.out.find(lines({"  MAPS/A1/TOWN.DAT"})), std::string::npos);
  }
}

// --version says which commands that need a library this build has, and
// each command does as it says: one that is not built in says so when run.
TEST(QdvVersion, SaysWhichCommandsAreBuiltIn) {
  fixture::ScratchArchive x(fixture::sample_archive());
  std::string version = x.qdv({"--version"}).out;
  struct Case {
    const char* command;
    // mount is given a directory that does not exist, so even where it is built in it fails and
    // mounts nothing.
    std::vector<std::string> words; // a run that fails at once where the command is not built
  };
  const Case cases[] = {
      {"sum", {"sum", "ARCHIVE"}},
      {"mount", {"mount", "ARCHIVE", "no-such-directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The word build in standard error is the sign of a command that is not built in. A built
    // command's own errors, such as the one for the missing directory, must therefore not contain
    // it.
    bool built = x.qdv(c.words).err.find("build") == std::string::npos;
    // Neither form contains the other after the command's name, so a wrong claim in the version
    // text cannot match by accident.
    std::string line = std::string(c.command) + (built ? ": built in" : ": not built in");
    EXPECT_NE(version.find(line), std::string::npos) << version;
  }
}
