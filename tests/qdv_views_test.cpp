// qdv's views of an archive end to end: patterns that name a directory,
// list --sort, --tree and -h, du, info, diff --stat, and the JSON of check
// and sum with sum -c's --quiet and --status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::Member;

namespace {

using Qdv = fixture::ScratchArchive;

// Six members whose sizes are 7, 10, 0, 3, 5 and 2 bytes, 27 together. Laid after the 520-byte
// header they start at 520, 527, 537, 537, 540 and 545, so the table begins at 547. The names mix
// both letter cases and both separators, and MAPSET.DAT shares its first letters with MAPS without
// lying beneath it. The tests below spell out these sizes, offsets and positions, so a change here
// means changing their expected text too.
std::vector<Member> members() {
  return {
      {.name = "README.TXT", .data = "read me"},
      {.name = "MAPS\\A1\\TOWN.DAT", .data = "town data!"},
      {.name = "maps\\a1\\EMPTY.DAT", .data = ""},
      {.name = "MAPSET.DAT", .data = "set"},
      {.name = "TILES\\GRASS.STI", .data = "grass"},
      {.name = "tiles/b.sti", .data = "bb"},
  };
}

// One command line and all it should print. A case that stops after `out` expects status 0 and
// nothing on standard error, so a successful run that also prints a warning fails.
struct Case {
  const char* what;
  std::vector<std::string> words;
  std::string out;
  int status = 0;
  std::string err = {};
};

// Runs the cases in turn against the one archive, so a case that altered it would change what the
// later ones see. Output is compared whole, not searched, and a mismatch doesn't stop the
// remaining checks or cases.
void run_cases(const Qdv& qdv, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so a failure is reported with the label of its own case.
    SCOPED_TRACE(c.what);
    auto run = qdv.qdv(c.words);
    EXPECT_EQ(run.out, fixture::as_printed(c.out));
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
  }
}

// A command line refused before anything is read: status 2, the problem
// and the pointer to the command's help.
Case usage_error(const char* what, std::vector<std::string> words, const std::string& problem) {
  // Copied out before `words` is moved into the case, since the help pointer still needs it.
  // `words` must not be empty: its first word is the command, so {"list", "--sort=time", ...} ends
  // in "Try 'qdv list --help'".
  std::string command = words[0];
  return {what, std::move(words), "", 2,
          "qdv: " + problem + "\nTry 'qdv " + command + " --help' for more information.\n"};
}

// Each line followed by a newline, as written; run_cases() compares them as
// printed.
std::string joined(const std::vector<std::string>& each) {
  std::string text;
  for (const std::string& line : each)
    text += line + "\n";
  return text;
}

// The lines of what was printed, without their ends.
std::vector<std::string> split_lines(const std::string& text) {
  // Text after the last newline is dropped and an empty line gives an empty string, so the number
  // of strings equals the number of newlines.
  std::vector<std::string> each;
  // `end` has no value until the condition sets it, which happens before each pass through the
  // body.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::size_t length = end - at;
    // Drops the carriage return of a "\r\n" ending: for "a\r\n" the length goes from 2 to 1. The
    // test for length comes first because an empty line at the very start has no character before
    // its newline to look at.
    if (length > 0 && text[end - 1] == '\r') --length;
    each.push_back(text.substr(at, length));
  }
  return each;
}

} // namespace

TEST(QdvPatterns, ADirectoryNamedSelectsEverythingBeneathItWhereverPatternsSelect) {
  Qdv qdv(Archive{.members = members()});
  // MAPS and maps are two spellings of one directory here, so either selects both members, in
  // table order. MAPSET.DAT must stay out: the match has to end at a separator.
  const std::string beneath = joined({"MAPS\\A1\\TOWN.DAT", "maps\\a1\\EMPTY.DAT"});
  // The two cat cases draw the line between a pattern and a plain name. "m?ps/a1" has a wildcard
  // and reaches both members, the empty one adding nothing to "town data!", while plain "MAPS" is
  // looked up as a member and fails with status 1.
  run_cases(qdv, {
                     {"a directory, A-Z folded", {"list", "ARCHIVE", "MAPS"}, beneath},
                     {"with a trailing separator", {"list", "ARCHIVE", "maps/a1/"}, beneath},
                     {"two levels, no separator after", {"list", "ARCHIVE", "maps\\a1"}, beneath},
                     {"a glob of a directory", {"list", "ARCHIVE", "m?ps"}, beneath},
                     {"* crosses levels",
                      {"list", "ARCHIVE", "*.dat"},
                      joined({"MAPS\\A1\\TOWN.DAT", "maps\\a1\\EMPTY.DAT", "MAPSET.DAT"})},
                     {"part of a level is no directory",
                      {"list", "ARCHIVE", "map"},
                      "",
                      1,
                      "qdv: a.qdv: map: no member matches\n"},
                     {"a pattern in cat", {"cat", "ARCHIVE", "m?ps/a1"}, "town data!"},
                     {"a whole name in cat is that name alone",
                      {"cat", "ARCHIVE", "MAPS"},
                      "",
                      1,
                      "qdv: a.qdv: MAPS: no such member\n"},
                 });

  // Selecting by directory and by naming both members should print the same digests.
  auto by_directory = qdv.qdv({"sum", "ARCHIVE", "maps"});
  auto by_names = qdv.qdv({"sum", "ARCHIVE", "MAPS/A1/TOWN.DAT", "maps/a1/EMPTY.DAT"});
  EXPECT_EQ(by_directory.status, 0);
  // Without this count the comparison that follows would also hold if both runs printed nothing.
  EXPECT_EQ(split_lines(by_directory.out).size(), 2u);
  EXPECT_EQ(by_directory.out, by_names.out);

  // Read by path, not listed: on a host that folds case the two
  // directories are one.
  ASSERT_EQ(qdv.qdv({"extract", "-C", "work", "ARCHIVE", "tiles"}).status, 0);
  EXPECT_EQ(fixture::read_file(qdv.work + "/TILES/GRASS.STI"), "grass");
  EXPECT_EQ(fixture::read_file(qdv.work + "/tiles/b.sti"), "bb");
  // Neither file lies beneath tiles, so their absence shows that extract wrote the selection and
  // not the whole archive.
  EXPECT_FALSE(std::filesystem::exists(qdv.work + "/README.TXT"));
  EXPECT_FALSE(std::filesystem::exists(qdv.work + "/MAPSET.DAT"));

  // Comes last because it changes the archive, and everything above needs the six members in
  // place.
  auto deleted = qdv.qdv({"delete", "ARCHIVE", "MAPS"});
  EXPECT_EQ(deleted.status, 0);
  // MAPSET.DAT is still listed, so delete applies the same separator rule as list, and the members
  // left keep their order.
  EXPECT_EQ(
      qdv.qdv({"list", "ARCHIVE"}).out,
      fixture::as_printed(joined({"README.TXT", "MAPSET.DAT", "TILES\\GRASS.STI", "tiles/b.sti"})));
}

TEST(QdvList, SortedByNameSizeOrOffsetWithTiesInTableOrder) {
  // The recorded offsets run against the table order: A says 522 while B and C both say 520.
  // Sorting by offset must give B, C, A, with the tied pair left as the table has them.
  std::vector<Member> lying = {
      {.name = "A", .data = "aa", .data_offset = 522},
      {.name = "B", .data = "bb", .data_offset = 520},
      {.name = "C", .data = "", .data_offset = 520},
  };
  Qdv qdv(Archive{.members = members()});
  Qdv offsets(Archive{.members = lying});
  // In the sort by name "maps\a1" has to precede "MAPSET", though a backslash (0x5C) is a greater
  // byte than an upper-case S (0x53). In the sort by offset, EMPTY.DAT and MAPSET.DAT both start
  // at 537, so table order decides. The long listing totals what the pattern selected, 5 + 2 = 7,
  // not the archive's 27.
  run_cases(qdv, {
                     {"by name, A-Z folded, a separator before any letter",
                      {"list", "--sort=name", "ARCHIVE"},
                      joined({"maps\\a1\\EMPTY.DAT", "MAPS\\A1\\TOWN.DAT", "MAPSET.DAT",
                              "README.TXT", "tiles/b.sti", "TILES\\GRASS.STI"})},
                     {"by size, largest first",
                      {"list", "--sort", "size", "ARCHIVE"},
                      joined({"MAPS\\A1\\TOWN.DAT", "README.TXT", "TILES\\GRASS.STI", "MAPSET.DAT",
                              "tiles/b.sti", "maps\\a1\\EMPTY.DAT"})},
                     {"by offset, the empty member first as it stands first",
                      {"list", "--sort=offset", "ARCHIVE", "*.dat"},
                      joined({"MAPS\\A1\\TOWN.DAT", "maps\\a1\\EMPTY.DAT", "MAPSET.DAT"})},
                     {"long, with the total of what was listed",
                      {"list", "-l", "--sort=size", "ARCHIVE", "tiles"},
                      joined({"    Length      Offset  Name", "----------  ----------  ----",
                              "         5         540  TILES\\GRASS.STI",
                              "         2         545  tiles/b.sti", "----------              ----",
                              "         7              2 members"})},
                     usage_error("a key that is none", {"list", "--sort=time", "ARCHIVE"},
                                 "invalid argument 'time' for '--sort'; valid arguments are "
                                 "'name', 'size' and 'offset'"),
                 });
  run_cases(offsets, {{"by offset, as the records say",
                       {"list", "--sort=offset", "ARCHIVE"},
                       joined({"B", "C", "A"})}});

  // Each member keeps its own record's bytes when the order changes.
  Qdv junk(Archive{.members = members(), .junk = true});
  // The pattern selects GRASS.STI and then b.sti in table order, and sorting by name turns the two
  // round.
  std::vector<std::string> plain =
      split_lines(junk.qdv({"list", "--json", "ARCHIVE", "tiles"}).out);
  std::vector<std::string> sorted =
      split_lines(junk.qdv({"list", "--json", "--sort=name", "ARCHIVE", "tiles"}).out);
  // Guards the indexing of `plain` below as well as the count.
  ASSERT_EQ(plain.size(), 2u);
  // With two lines, reversing the unsorted output gives exactly what the sorted run should print,
  // each line still carrying its own record's fields.
  std::reverse(plain.begin(), plain.end());
  EXPECT_EQ(sorted, plain);
  // Shows that the junk bytes really are in the output; otherwise the equality above would say
  // nothing about them.
  EXPECT_NE(plain[0].find("extra_hex"), std::string::npos);
}

TEST(QdvList, HumanSizesOnTheLongListingAndHelpStaysLong) {
  // The recorded lengths are invented and a listing shows them as they stand. SMALL still starts
  // at 521, because BIG's real data is a single byte.
  Qdv qdv(Archive{.members = {
                      {.name = "BIG", .data = "x", .data_length = 3 * 1024 * 1024 + 1},
                      {.name = "SMALL", .data = "1023 bytes", .data_length = 1023},
                  }});
  auto human = qdv.qdv({"list", "-l", "-h", "ARCHIVE"});
  EXPECT_EQ(human.status, 0);
  // 3145729 bytes is one more than 3 MiB and shows as 3.1M, so sizes round up. The search text
  // stops at the bracket, leaving the remark after the name unchecked.
  EXPECT_NE(human.out.find("      3.1M         520  BIG  ["), std::string::npos) << human.out;
  // 1023 is the largest size below one KiB, so it stays a plain number with no suffix.
  EXPECT_NE(human.out.find("      1023         521  SMALL  ["), std::string::npos) << human.out;
  // The total is rounded from the exact sum, 3145729 + 1023 = 3146752, and not from the figures
  // shown above it.
  EXPECT_NE(human.out.find("      3.1M              2 members"), std::string::npos) << human.out;
  // -h is --human-readable where a command has sizes, --help elsewhere.
  EXPECT_EQ(qdv.qdv({"list", "-h", "ARCHIVE"}).out, qdv.qdv({"list", "ARCHIVE"}).out);
  // Compares whole outputs, so -h in cat must be the very same help text and not just a similar
  // one.
  EXPECT_EQ(qdv.qdv({"cat", "-h"}).out, qdv.qdv({"cat", "--help"}).out);
  std::string help = qdv.qdv({"list", "--help"}).out;
  // The two searches pin the option column: -h stands beside --human-readable, and --help has
  // blanks where a short letter would go.
  EXPECT_NE(help.find("\n  -h, --human-readable"), std::string::npos);
  EXPECT_NE(help.find("\n      --help"), std::string::npos);
}

TEST(QdvList, TreeIndentsTheLevelsAndSumsEachDirectory) {
  Qdv qdv(Archive{.members = members()});
  // Shared by the two cases that show the whole archive: sorting moves lines about but can't
  // change the 27 bytes or the 6 members.
  const std::string footer = joined({"----------  ----", "        27  6 members"});
  // Unlike pattern matching, the tree keeps MAPS/ and maps/ apart, each with its own sum. Sorted
  // by size, a directory competes with the files beside it by that sum, so README.TXT (7) falls
  // between MAPS/ (10) and TILES/ (5). In the third case the lines follow the table although the
  // patterns come the other way round, and TILES/ is gone because nothing in it was selected.
  run_cases(
      qdv, {
               {"in the order first met, letters as stored",
                {"list", "--tree", "ARCHIVE"},
                joined({"         7  README.TXT", "        10  MAPS/", "        10    A1/",
                        "        10      TOWN.DAT", "         0  maps/", "         0    a1/",
                        "         0      EMPTY.DAT", "         3  MAPSET.DAT", "         5  TILES/",
                        "         5    GRASS.STI", "         2  tiles/", "         2    b.sti"}) +
                    footer},
               {"each level sorted by size",
                {"list", "--tree", "--sort=size", "ARCHIVE"},
                joined({"        10  MAPS/", "        10    A1/", "        10      TOWN.DAT",
                        "         7  README.TXT", "         5  TILES/", "         5    GRASS.STI",
                        "         3  MAPSET.DAT", "         2  tiles/", "         2    b.sti",
                        "         0  maps/", "         0    a1/", "         0      EMPTY.DAT"}) +
                    footer},
               {"what the patterns select",
                {"list", "--tree", "ARCHIVE", "tiles/b.sti", "readme.txt"},
                joined({"         7  README.TXT", "         2  tiles/", "         2    b.sti",
                        "----------  ----", "         9  2 members"})},
               usage_error("not as JSON", {"list", "--tree", "--json", "ARCHIVE"},
                           "--tree and --json cannot be given together"),
           });

  // A name of 127 levels, each one letter: every level on its own line.
  std::string deep;
  // 127 times two characters plus the final z makes 255, one less than the 256 that would fill the
  // name field and leave no zero byte.
  for (int i = 0; i < 127; ++i)
    deep += "a\\";
  deep += "z";
  Qdv deep_tree(Archive{.members = {{.name = deep.substr(0, 255), .data = "d"}}});
  auto run = deep_tree.qdv({"list", "--tree", "ARCHIVE"});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> shown = split_lines(run.out);
  ASSERT_EQ(shown.size(), 128u + 2);
  // The size column is ten wide, then come two blanks and two more for each of the 127 levels
  // above: 256 in all.
  EXPECT_EQ(shown[127], "         1" + std::string(2 + 2 * 127, ' ') + "z");
}

TEST(QdvDu, BytesAndMembersOfEachDirectoryLargestFirst) {
  Qdv qdv(Archive{.members = members()});
  // BIG alone is exactly 3 MiB. The single byte in DATA\SUB\S lifts DATA past it, so rounding up
  // is visible as 3.1M.
  Qdv big(Archive{.members = {{.name = "DATA\\BIG", .data = "x", .data_length = 3 << 20},
                              {.name = "DATA\\SUB\\S", .data = "s"},
                              {.name = "TOP", .data = "t"}}});
  // Each line is bytes, members and path with tabs between. An empty member still counts, hence "0
  // 1 maps". A depth limit hides lines without taking anything from the totals: MAPS keeps its 10
  // bytes when MAPS/A1 isn't shown.
  run_cases(qdv,
            {
                {"every directory, ties by path",
                 {"du", "ARCHIVE"},
                 joined({"27\t6\t.", "10\t1\tMAPS", "10\t1\tMAPS/A1", "5\t1\tTILES", "2\t1\ttiles",
                         "0\t1\tmaps", "0\t1\tmaps/a1"})},
                {"one level down",
                 {"du", "-d", "1", "ARCHIVE"},
                 joined({"27\t6\t.", "10\t1\tMAPS", "5\t1\tTILES", "2\t1\ttiles", "0\t1\tmaps"})},
                {"the archive alone", {"du", "--max-depth=0", "ARCHIVE"}, joined({"27\t6\t."})},
                usage_error("a depth that is no number", {"du", "-d", "x", "ARCHIVE"},
                            "option '--max-depth' takes a whole number of levels, not 'x'"),
            });
  // -h alters the byte column alone. DATA counts 2 members, its own BIG and the one further down
  // in SUB.
  run_cases(big, {{"sizes as du -h shows them",
                   {"du", "-h", "ARCHIVE"},
                   joined({"3.1M\t3\t.", "3.1M\t2\tDATA", "1\t1\tDATA/SUB"})}});
}

TEST(QdvInfo, MembersTheTableAndTheBytesNoMemberOrSeveralHold) {
  Qdv plain(Archive{.members = members()});
  // A's bytes are B's too, and C's within them; the bytes laid down for B
  // and C are no member's.
  std::string bytes = fixture::build_archive({.members = {
                                                  {.name = "A", .data = "aaaa"},
                                                  {.name = "B", .data = "bbbb", .data_offset = 520},
                                                  {.name = "C", .data = "cc", .data_offset = 521},
                                              }});
  // Sets bytes in the first row of the header, which create leaves zero, so that info has
  // something to dump.
  bytes.replace(0, 4, "QDV1");
  // 0x1f0 is 496, still below the member count at 512. The rows between this one and the first
  // stay zero, which is what makes the dump fold them into a "*".
  bytes[0x1f0] = '\xff';
  Qdv lying(bytes);
  // The table offset is 520 + 27 = 547, and six records of 280 bytes bring the file to 2227. With
  // no header byte set, the JSON carries no header_hex.
  run_cases(
      plain,
      {
          {"an archive as create writes it",
           {"info", "ARCHIVE"},
           joined({"Members:            6", "Member bytes:       27", "File bytes:         2227",
                   "Table offset:       547 (6 records of 280 bytes)", "Free bytes:         0",
                   "Overlapping bytes:  0", "Header:             no uninterpreted byte set"})},
          {"as JSON",
           {"info", "--json", "ARCHIVE"},
           "{\"members\":6,\"member_bytes\":27,\"file_bytes\":2227,\"table_offset\":547,"
           "\"free_bytes\":0,\"overlapping_bytes\":0}\n"},
      });
  // The data takes 10 bytes, so the table starts at 530. The records claim [520,524) twice and
  // [521,523), leaving 524 to 529 free: 6 bytes. Overlap counts a byte once however many members
  // hold it, so 521 and 522, held by three, still give 4 in all. The dump's last row is half
  // length because the header ends at 520.
  run_cases(
      lying,
      {
          {"free and overlapping bytes, and the header's set bytes as xxd -a shows them",
           {"info", "ARCHIVE"},
           joined({"Members:            3", "Member bytes:       10", "File bytes:         1370",
                   "Table offset:       530 (3 records of 280 bytes)", "Free bytes:         6",
                   "Overlapping bytes:  4",
                   "Header (all but the member count at 512-515 uninterpreted):",
                   "00000000: 5144 5631 0000 0000 0000 0000 0000 0000  QDV1............", "*",
                   "000001f0: ff00 0000 0000 0000 0000 0000 0000 0000  ................",
                   "00000200: 0300 0000 0000 0000                      ........"})},
      });
  Qdv tiny(std::string("tiny"));
  // Four bytes can't hold a member count, so info reports no members and puts the table at the
  // file's end, with status 0 and no error.
  run_cases(tiny,
            {{"a file shorter than a header has none to show",
              {"info", "ARCHIVE"},
              joined({"Members:            0", "Member bytes:       0", "File bytes:         4",
                      "Table offset:       4 (0 records of 280 bytes)", "Free bytes:         0",
                      "Overlapping bytes:  0",
                      "Header:             none: the file is shorter than its 520 bytes"})}});
  // Records out of the order of their offsets: [522,526), [520,522), [523,525).
  Qdv unordered(Archive{.members = {
                            {.name = "P", .data = "pppp", .data_offset = 522},
                            {.name = "Q", .data = "qq", .data_offset = 520},
                            {.name = "R", .data = "rr", .data_offset = 523},
                        }});
  // In order of offset the members cover 520 to 525 without a gap, R lying inside P, so 2 bytes
  // overlap. The data area runs to 528, which leaves 526 and 527 free. Table order meets P at 522
  // before Q at 520, so a count that took the records as sorted would go astray.
  run_cases(unordered,
            {{"records in any order of their offsets",
              {"info", "--json", "ARCHIVE"},
              "{\"members\":3,\"member_bytes\":8,\"file_bytes\":1368,\"table_offset\":528,"
              "\"free_bytes\":2,\"overlapping_bytes\":2}\n"}});
  // Matches the start of header_hex and no more: 51445631 is the "QDV1" written above.
  auto json = lying.qdv({"info", "--json", "ARCHIVE"});
  EXPECT_NE(json.out.find("\"free_bytes\":6,\"overlapping_bytes\":4,\"header_hex\":\"51445631"),
            std::string::npos)
      << json.out;
}

TEST(QdvDiff, StatGivesOldAndNewSizesAndASummary) {
  Qdv qdv(Archive{.members = members()});
  std::vector<Member> edited = members();
  // Grows README.TXT from 7 bytes to 15.
  edited[0].data = "read me, longer";
  // Index 5 is tiles/b.sti. Its removal and the new member after it give one deletion and one
  // addition, and both count among the "3 members changed".
  edited.erase(edited.begin() + 5);
  edited.push_back({.name = "NEW", .data = "new"});
  fixture::write_file(qdv.scratch / "b.qdv", fixture::build_archive({.members = edited}));
  fixture::write_file(qdv.scratch / "same.qdv", fixture::build_archive({.members = members()}));
  // Every record's uninterpreted bytes and the header's set, README's bytes
  // changed too: one line a member all the same.
  std::vector<Member> junk_edited = members();
  // Same length as before, so the line reads 7 -> 7: a member is reported because its bytes
  // differ, not because its size does.
  junk_edited[0].data = "READ ME";
  fixture::write_file(qdv.scratch / "junk.qdv",
                      fixture::build_archive({.members = junk_edited, .junk = true}));
  std::string touched = fixture::build_archive({.members = members()});
  // Byte 3 lies in the header ahead of the member count, so the members are untouched and the
  // difference has to show in the summary alone.
  touched[3] = 'x';
  fixture::write_file(qdv.scratch / "header.qdv", touched);
  // Status 1 means a difference was found, even when it is just the header. Identical archives
  // print nothing, not even a summary, and give 0. Names are padded to the longest one shown.
  run_cases(
      qdv,
      {
          {"between archives",
           {"diff", "--stat", "ARCHIVE", "b.qdv"},
           joined({" README.TXT  | Bin 7 -> 15 bytes", " tiles/b.sti | Bin 2 -> 0 bytes",
                   " NEW         | Bin 0 -> 3 bytes", " 3 members changed, 1 added, 1 deleted"}),
           1},
          {"bytes and records",
           {"diff", "--stat", "ARCHIVE", "junk.qdv"},
           joined(
               {" README.TXT        | Bin 7 -> 7 bytes",
                " MAPS\\A1\\TOWN.DAT  | Bin 10 -> 10 bytes",
                " maps\\a1\\EMPTY.DAT | Bin 0 -> 0 bytes", " MAPSET.DAT        | Bin 3 -> 3 bytes",
                " TILES\\GRASS.STI   | Bin 5 -> 5 bytes", " tiles/b.sti       | Bin 2 -> 2 bytes",
                " 6 members changed, 0 added, 0 deleted; the header's uninterpreted "
                "bytes differ"}),
           1},
          {"no difference, nothing said", {"diff", "--stat", "ARCHIVE", "same.qdv"}, ""},
          {"the header",
           {"diff", "--stat", "ARCHIVE", "header.qdv"},
           joined({" 0 members changed, 0 added, 0 deleted; the header's uninterpreted "
                   "bytes differ"}),
           1},
          usage_error("not with --json", {"diff", "--stat", "--json", "ARCHIVE", "b.qdv"},
                      "--stat and --json cannot be given together"),
      });
  // Extracts everything first, so the tree differs from the archive by just the two files written
  // next.
  ASSERT_EQ(qdv.qdv({"extract", "-C", "work", "ARCHIVE"}).status, 0);
  // "changed" is 7 bytes, the same as the stored text, so this difference too can't be told from
  // the size.
  fixture::write_file(qdv.work + "/README.TXT", "changed");
  fixture::write_file(qdv.work + "/NEW.TXT", "xyz");
  run_cases(qdv, {{"against the tree, a new file by its size",
                   {"diff", "--stat", "-C", "work", "ARCHIVE"},
                   joined({" README.TXT | Bin 7 -> 7 bytes", " NEW.TXT    | Bin 0 -> 3 bytes",
                           " 2 members changed, 1 added, 0 deleted"}),
                   1}});
}

TEST(QdvCheck, JsonGivesEachFindingAsAnObjectALine) {
  // Each name or length provokes a finding: a .. level, two names equal once case is folded, and a
  // length far beyond the file's end. The last name is two bytes, 0xFF and a quote, to test the
  // JSON escaping as well.
  Qdv hostile(Archive{.members = {
                          {.name = "..\\EVIL", .data = "e"},
                          {.name = "readme.txt", .data = "a"},
                          {.name = "README.TXT", .data = "b"},
                          {.name = std::string("\xff\"", 2), .data = "c", .data_length = 99999},
                      }});
  auto text = hostile.qdv({"check", "ARCHIVE"});
  auto json = hostile.qdv({"check", "--json", "ARCHIVE"});
  EXPECT_EQ(json.status, 1);
  // --json changes how findings are written, not the verdict a script reads from the status.
  EXPECT_EQ(json.status, text.status);
  EXPECT_EQ(json.err, "");
  std::vector<std::string> objects = split_lines(json.out);
  // One object for each line the plain check prints, in the same order.
  EXPECT_EQ(objects.size(), split_lines(text.out).size());
  // at() throws if nothing was printed, which fails the test instead of reading past the end of
  // the vector.
  EXPECT_EQ(objects.at(0), "{\"name\":\"..\\\\EVIL\",\"finding\":\"unsafe to extract: the name has "
                           "an empty, . or .. level\"}")
      << json.out;
  // A name that is no UTF-8 keeps its bytes in name_hex; the finding's words
  // are valid JSON whatever they quote.
  EXPECT_NE(json.out.find("{\"name\":\"\xef\xbf\xbd\\\"\",\"name_hex\":\"ff22\",\"finding\":\"runs "
                          "past the end of the file"),
            std::string::npos)
      << json.out;
  // Entries are counted from 1, so the second and third members are 2 and 3. The object bears the
  // name of the first of the pair.
  EXPECT_NE(json.out.find("{\"name\":\"readme.txt\",\"finding\":\"stored more than once (entry 2 "
                          "and entry 3)\"}"),
            std::string::npos)
      << json.out;

  Qdv short_file(std::string("tiny"));
  // A finding about the file as a whole has "file" where one about a member has "name".
  EXPECT_EQ(short_file.qdv({"check", "--json", "ARCHIVE"}).out,
            fixture::as_printed("{\"file\":\"a.qdv\",\"finding\":\"not an archive: 4 bytes, "
                                "shorter than the 520-byte header\"}\n"));
}

TEST(QdvSum, JsonAndTheQuietAndStatusOfACheck) {
  Qdv qdv(Archive{.members = members()});
  auto sums = qdv.qdv({"sum", "ARCHIVE"});
  ASSERT_EQ(sums.status, 0);
  std::vector<std::string> manifest = split_lines(sums.out);
  // The manifest's lines are indexed below, so their number must be known first.
  ASSERT_EQ(manifest.size(), 6u);
  // A SHA-256 digest is 64 hexadecimal digits and stands at the start of its line.
  std::string readme_digest = manifest[0].substr(0, 64);
  EXPECT_EQ(
      qdv.qdv({"sum", "--json", "ARCHIVE", "readme.txt"}).out,
      fixture::as_printed("{\"name\":\"README.TXT\",\"sha256\":\"" + readme_digest + "\"}\n"));

  // Written just as sum printed it, so the -c cases also show that the tool reads its own output
  // back.
  fixture::write_file(qdv.scratch / "good.sha256", sums.out);
  // README.TXT's digest wrong, a member that is not there, a line of nothing.
  std::string bad = std::string(64, '0') + "  README.TXT\n" + manifest[1] + "\n" +
                    manifest[0].substr(0, 64) + "  NOPE\nnonsense\n";
  fixture::write_file(qdv.scratch / "bad.sha256", bad);
  const std::string missing = "qdv: a.qdv: NOPE: no such member\n";
  // One warning for each of the three kinds of trouble planted above, in the order they are
  // printed.
  const std::string warnings = "qdv: bad.sha256: WARNING: 1 line is improperly formatted\n"
                               "qdv: bad.sha256: WARNING: 1 listed member could not be read\n"
                               "qdv: bad.sha256: WARNING: 1 computed checksum did NOT match\n";
  // Results go to standard output and complaints to standard error, and the flags thin them
  // differently. --quiet drops the OK lines but keeps the warnings; --status drops results and
  // warnings, yet the missing member is still named. A manifest that matches is silent under
  // either. The final case spells out its message because it has no "Try" line, so usage_error()
  // wouldn't fit.
  run_cases(
      qdv, {
               {"every result",
                {"sum", "-c", "bad.sha256", "ARCHIVE"},
                joined({"README.TXT: FAILED", "MAPS/A1/TOWN.DAT: OK", "NOPE: FAILED open or read"}),
                1,
                missing + warnings},
               {"--quiet: no line for a member that is OK",
                {"sum", "-c", "bad.sha256", "--quiet", "ARCHIVE"},
                joined({"README.TXT: FAILED", "NOPE: FAILED open or read"}),
                1,
                missing + warnings},
               {"--status: only what cannot be read is said",
                {"sum", "--status", "-c", "bad.sha256", "ARCHIVE"},
                "",
                1,
                missing},
               {"--status of a manifest that matches",
                {"sum", "--status", "-c", "good.sha256", "ARCHIVE"},
                ""},
               {"--quiet of a manifest that matches",
                {"sum", "--quiet", "-c", "good.sha256", "ARCHIVE"},
                ""},
               {"as JSON",
                {"sum", "--json", "-c", "bad.sha256", "ARCHIVE"},
                joined({"{\"name\":\"README.TXT\",\"result\":\"FAILED\"}",
                        "{\"name\":\"MAPS/A1/TOWN.DAT\",\"result\":\"OK\"}",
                        "{\"name\":\"NOPE\",\"result\":\"FAILED open or read\"}"}),
                1,
                missing + warnings},
               {"--status without a manifest",
                {"sum", "--status", "ARCHIVE"},
                "",
                2,
                "qdv: sum: --status is for checking; give -c MANIFEST with it\n"},
           });
}
