// qdv check's findings end to end: the ones that compare members with each
// other, each as it has always been worded and ordered, and a table of many
// equal names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::lines;

namespace {

using Qdv = fixture::ScratchArchive;

// What one run of check leaves to compare. Both members hold their own copies, so they outlive the
// scratch archive, which is gone once check() returns. check() fills them by position, so the
// output has to stay first.
struct Checked {
  std::string out;
  int status;
};

// Standard error must be empty for every test that goes through here. The expectation is not a
// fatal one: a stray message fails the test, yet the output and status still reach the caller and
// are compared too.
Checked check(const Archive& archive) {
  Qdv qdv(archive);
  auto run = qdv.qdv({"check", "ARCHIVE"});
  EXPECT_EQ(run.err, "");
  return {run.out, run.status};
}

// For tests where only the names matter: a member without bytes overlaps nothing, so a table of
// these gives findings about names alone.
fixture::Member empty(const std::string& name) { return {.name = name, .data = ""}; }

} // namespace

TEST(QdvCheckFindings, NamesStoredMoreThanOnce) {
  // Exactly, A to Z folded, three times, and a whole record twice.
  Archive archive = {.members = {
                         empty("README.TXT"),
                         empty("readme.txt"),
                         empty("Other"),
                         empty("THRICE"),
                         empty("README.TXT"),
                         empty("thrice"),
                         empty("Thrice"),
                         {.name = "TWIN", .data = "", .data_offset = 520, .data_length = 0},
                         {.name = "TWIN", .data = "", .data_offset = 520, .data_length = 0},
                         empty("\xC9T\xC9"),
                         empty("\xE9t\xE9"), // only A to Z fold: not the same name
                     }};
  // Entry numbers count from 1 in table order. README.TXT stands at 1, 2 and 5, and both later
  // ones are paired with entry 1, not with the one just before; the line shows the first entry's
  // spelling. The last two names differ in their high bytes, which do not fold, so they must add
  // no line.
  Checked run = check(archive);
  // In the order of the folded name's hash, then of the later member.
  EXPECT_EQ(run.out, lines({"TWIN: stored more than once (entry 8 and entry 9)",
                            "README.TXT: stored more than once (entry 1 and entry 2)",
                            "README.TXT: stored more than once (entry 1 and entry 5)",
                            "THRICE: stored more than once (entry 4 and entry 6)",
                            "THRICE: stored more than once (entry 4 and entry 7)"}));
  EXPECT_EQ(run.status, 1);
}

TEST(QdvCheckFindings, NamesThatFlattenToOneFile) {
  Archive archive = {.members = {
                         empty("MAPS\\A1"),
                         empty("MAPS/A1"),
                         empty("MAPS_A1"),
                         empty("maps\\a1"), // stored again, and flattens otherwise
                         empty("X\\Y"),
                         empty("X_Y"),
                         empty("X\\Y"),
                     }};
  Checked run = check(archive);
  // Flattening turns either separator into an underscore and keeps the case. Entries 1, 2 and 3
  // all become MAPS_A1, and 2 and 3 are each reported against 1, not against each other. Entry 4
  // becomes maps_a1, so it is only a repeated name. Entry 7 has the very name of entry 5, so its
  // flattening line pairs it with entry 6, the X_Y between them.
  EXPECT_EQ(run.out, lines({"X\\Y: stored more than once (entry 5 and entry 7)",
                            "MAPS\\A1: stored more than once (entry 1 and entry 4)",
                            "MAPS\\A1: flattens to the same file as MAPS/A1 (MAPS_A1)",
                            "MAPS\\A1: flattens to the same file as MAPS_A1 (MAPS_A1)",
                            "X\\Y: flattens to the same file as X_Y (X_Y)",
                            "X_Y: flattens to the same file as X\\Y (X_Y)"}));
  EXPECT_EQ(run.status, 1);
}

TEST(QdvCheckFindings, OverlapsAndEmptyMembers) {
  // Data: 520 AAAAAAAAAA (10), 530 BBBB (4); the table after. Each member is
  // reported against the one reaching furthest before it, the first to
  // reach that far.
  Archive archive = {.members = {
                         {.name = "A", .data = "AAAAAAAAAA"},
                         {.name = "B", .data = "BBBB"},
                         {.name = "IN_A", .data = "", .data_offset = 522, .data_length = 2},
                         {.name = "ACROSS", .data = "", .data_offset = 528, .data_length = 4},
                         {.name = "SAME_AS_B", .data = "", .data_offset = 530, .data_length = 4},
                         {.name = "ENDS_WITH_A", .data = "", .data_offset = 524, .data_length = 6},
                         {.name = "IN_BOTH", .data = "", .data_offset = 526, .data_length = 1},
                         // No bytes: overlaps nothing, wherever it points.
                         {.name = "NOTHING", .data = "", .data_offset = 0, .data_length = 0},
                         {.name = "NOTHING2", .data = "", .data_offset = 525, .data_length = 0},
                     }};
  Checked run = check(archive);
  // The lines follow the offsets, not the table. A reaches 530; ENDS_WITH_A reaches 530 too but
  // does not displace it, so IN_BOTH at 526 is still reported against A. ACROSS starts at 528,
  // inside A, and moves the furthest reach to 532. B at 530 starts just where A ends and is
  // therefore reported against ACROSS. B then reaches 534, and SAME_AS_B, later in the table at
  // the same offset, is reported against B.
  EXPECT_EQ(run.out, lines({"IN_A: overlaps A (offsets 520 and 522)",
                            "ENDS_WITH_A: overlaps A (offsets 520 and 524)",
                            "IN_BOTH: overlaps A (offsets 520 and 526)",
                            "ACROSS: overlaps A (offsets 520 and 528)",
                            "B: overlaps ACROSS (offsets 528 and 530)",
                            "SAME_AS_B: overlaps B (offsets 530 and 530)"}));
  EXPECT_EQ(run.status, 1);
}

// Offset 0 lies in the header, before the first data at 520, yet with a length of 0 it is
// accepted. It is tried here without any real overlap beside it, so that the status can be seen to
// stay 0.
TEST(QdvCheckFindings, EmptyMemberAtOffsetZeroIsNoFinding) {
  Checked run =
      check({.members = {{.name = "EMPTY", .data = "", .data_offset = 0, .data_length = 0},
                         {.name = "FULL", .data = "full"}}});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
}

// Device names are refused in either case and with an extension (aux.txt), and so are a colon, a
// question mark and a trailing dot. FINE.TXT is the control and must give no line.
TEST(QdvCheckFindings, NamesWindowsRefuses) {
  Archive archive = {.members = {
                         empty("CON"),
                         empty("aux.txt"),
                         empty("a:b"),
                         empty("trailing."),
                         empty("what?"),
                         empty("CONIN$"),
                         empty("conout$"),
                         empty("COM0"),
                         empty("LPT0.txt"),
                         empty("COM1\\x.dat"),
                         empty("maps\\nul.\\x.dat"),
                         empty("FINE.TXT"),
                     }};
  Checked run = check(archive);
  // On Windows itself these are the host's own refusals.
  const std::string refused =
      std::string(": unsafe to extract: ") +
      (qdv::host_is_windows ? "its flattened name is not a file name this host takes"
                            : "its file name is refused on Windows");
  // The wording for a refused directory level. COM1\x.dat flattens to COM1_x.dat, which is no
  // device name, so only its first level is at fault and it gets this line instead of the one for
  // the file name.
  const std::string level =
      std::string(": unsafe to extract: ") +
      (qdv::host_is_windows ? "a level of the name is not a file name this host takes"
                            : "a directory level of it is refused on Windows");
  // One line for each refused name, in table order. Names that are harmless on a POSIX host still
  // count as findings there, hence status 1 on both kinds of host.
  EXPECT_EQ(run.out,
            lines({"CON" + refused, "aux.txt" + refused, "a:b" + refused, "trailing." + refused,
                   "what?" + refused, "CONIN$" + refused, "conout$" + refused, "COM0" + refused,
                   "LPT0.txt" + refused, "COM1\\x.dat" + level, "maps\\nul.\\x.dat" + level}));
  EXPECT_EQ(run.status, 1);
}

TEST(QdvCheckFindings, AFileWhereAFolderMustBe) {
  struct Case {
    const char* what;
    // Stored in this order, so the first name is entry 1 in the expected lines.
    std::vector<std::string> names;
    // The whole expected output; empty means that check must find nothing and end with status 0.
    std::vector<std::string> found;
  };
  // A file gets one line however many members are beneath it, naming the first of them: Maps has
  // entries 2 and 3 below it and only 2 is named. Levels are compared with A to Z folded and with
  // either separator, so MAPS/a1/x.dat is beneath maps\A1. Where a\b and a_b are both folders, the
  // rows swap which comes first, because a match on the flattened form alone would name the wrong
  // entry.
  const Case cases[] = {
      {"the file first",
       {"Maps", "Maps\\A1.dat", "Maps\\A2.dat"},
       {"Maps: a file where a folder must be (entry 1; entry 2 is beneath it)"}},
      {"the file after, in another case, by a slash",
       {"MAPS/a1/x.dat", "maps\\A1"},
       {"maps\\A1: a file where a folder must be (entry 2; entry 1 is beneath it)"}},
      {"two levels each",
       {"a\\b\\c", "a", "A\\B"},
       {"a: a file where a folder must be (entry 2; entry 1 is beneath it)",
        "A\\B: a file where a folder must be (entry 3; entry 1 is beneath it)"}},
      {"names that only begin alike", {"Map", "Maps\\x", "Maps.bak", "Mapsx\\y"}, {}},
      // Folders alike but for a separator made an underscore: the file is
      // beneath its own, never the other's.
      {"the underscore's folder met second",
       {"a\\b\\y", "a_b\\x", "a_b"},
       {"a_b: a file where a folder must be (entry 3; entry 2 is beneath it)"}},
      {"the separator's folder met second",
       {"a_b\\x", "a\\b\\y", "A\\B"},
       {"A\\B: a file where a folder must be (entry 3; entry 2 is beneath it)"}},
      {"each beneath its own",
       {"a_b\\x", "a\\b\\y", "a\\b", "a_b"},
       {"a\\b: flattens to the same file as a_b (a_b)",
        "a\\b: a file where a folder must be (entry 3; entry 2 is beneath it)",
        "a_b: a file where a folder must be (entry 4; entry 1 is beneath it)"}},
      {"an underscore's folder and no such file", {"a_b\\x", "a\\b\\y", "a_c"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new archive for each case, so that entry numbers start again at 1.
    Archive archive;
    for (const std::string& name : c.names)
      archive.members.push_back(empty(name));
    Checked run = check(archive);
    EXPECT_EQ(run.out, lines(c.found));
    EXPECT_EQ(run.status, c.found.empty() ? 0 : 1);
  }
}

// A large group of equal names must still give one line for each later entry, paired with entry 1:
// 49,999 lines, not one for every possible pair. Entry 1 is in capitals, so every line shows that
// spelling, also for the lower-case entries 3, 6, 9 and so on.
TEST(QdvCheckFindings, FiftyThousandEqualNames) {
  constexpr int count = 50000;
  Archive archive;
  for (int i = 0; i < count; ++i) {
    // Every third folds to the others only A to Z folded.
    archive.members.push_back(empty(i % 3 == 2 ? "data\\same.dat" : "DATA\\SAME.DAT"));
  }
  Checked run = check(archive);
  std::vector<std::string> expected;
  for (int later = 2; later <= count; ++later) {
    expected.push_back("DATA\\SAME.DAT: stored more than once (entry 1 and entry " +
                       std::to_string(later) + ")");
  }
  // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both texts whole on a
  // failure, and they run to tens of thousands of lines. The first 1000 characters are enough to
  // see what went wrong.
  EXPECT_TRUE(run.out == lines(expected)) << run.out.substr(0, 1000);
  EXPECT_EQ(run.status, 1);
}

// An empty name is a finding in itself as well as a repeated one. All the unsafe lines come first,
// one for each entry, then the repeats: 50,000 and 49,999 lines. Nothing precedes the colon, since
// the name printed there is empty.
TEST(QdvCheckFindings, FiftyThousandEmptyNames) {
  constexpr int count = 50000;
  Archive archive;
  for (int i = 0; i < count; ++i)
    archive.members.push_back(empty(""));
  Checked run = check(archive);
  std::vector<std::string> expected(
      count, ": unsafe to extract: its flattened name is not a file name this host takes");
  for (int later = 2; later <= count; ++later) {
    expected.push_back(": stored more than once (entry 1 and entry " + std::to_string(later) + ")");
  }
  EXPECT_TRUE(run.out == lines(expected)) << run.out.substr(0, 1000);
  EXPECT_EQ(run.status, 1);
}

// A name check finds unsafe is refused by extract in the same words, as a
// tree and flattened: the reason after "unsafe to extract: " is the one
// after "refused: ".
TEST(QdvCheckFindings, CheckAndExtractWordARefusedNameAlike) {
  struct Case {
    const char* what;
    std::string name;
    // Whether extract is run with --flat. The check run is the same either way, as it reports on
    // both forms of the name.
    bool flat;
  };
  const Case cases[] = {
      {"a dot-dot level", "..\\up", false},
      {"a leading separator", "\\root", false},
      {"an empty level", "A\\\\B", false},
      {"flattened to dot-dot", "..", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Qdv qdv(Archive{.members = {{.name = c.name, .data = "x"}}});
    std::string check_out = qdv.qdv({"check", "ARCHIVE"}).out;
    std::vector<std::string> words = {"extract", "-C", "work", "ARCHIVE"};
    // Goes in right after the command word, ahead of -C and the operands.
    if (c.flat) words.insert(words.begin() + 1, "--flat");
    std::string extract_err = qdv.qdv(words).err;
    const std::string finding = "unsafe to extract: ";
    const std::string refusal = "refused: ";
    std::size_t at_finding = check_out.find(finding);
    std::size_t at_refusal = extract_err.find(refusal);
    // Without these two assertions a missing phrase would go unnoticed below: npos plus the
    // phrase's length wraps round to a small offset, and substr would cut from an unrelated place.
    ASSERT_NE(at_finding, std::string::npos) << check_out;
    ASSERT_NE(at_refusal, std::string::npos) << extract_err;
    std::string found = check_out.substr(at_finding + finding.size());
    std::string refused = extract_err.substr(at_refusal + refusal.size());
    // Only the rest of the line after each phrase is compared, since the words before it differ
    // between the two commands. Without a newline, find gives npos and substr keeps everything to
    // the end.
    EXPECT_EQ(found.substr(0, found.find('\n')), refused.substr(0, refused.find('\n')));
  }
}
