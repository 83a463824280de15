/*
 * Builds archives, runs the extractor on them as a separate process, and compares the printed
 * lines, the exit status and the files left behind with exact expectations. Files that should
 * already stand at an output name are planted before the run. Status 0 goes with every member
 * written whole; status 1 with at least one refused or cut short, while the members after it are
 * still extracted. The last two tests repeat the extraction with `qdv extract` and expect the same
 * files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "qdv/member.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::lines;
using fixture::run_tool;
using Contents = std::map<std::string, std::string>;

namespace {

using Extraction = fixture::ScratchArchive;

// The length is given because the literal begins with a zero byte, which would otherwise end the
// string at once. Line ends and 0x1A are bytes that a file opened in text mode could alter on some
// hosts.
const std::string control_bytes("\0\n\r\x1a\r\n\xff", 7);

// The longest name a field can end with a zero byte, and the longest file
// name most hosts take.
const std::string longest_name(255, 'L');

} // namespace

TEST(Extraction, WritesEveryMemberExactlyUnderItsFlattenedName) {
  Extraction x({.members = {
                    {.name = "TILES\\A.STI", .data = control_bytes},
                    {.name = "a/b\\C.txt", .data = "slashes"},
                    {.name = "MiXeD.Bin", .data = std::string(70000, 'm')},
                    {.name = "EMPTY", .data = ""},
                    {.name = longest_name, .data = "longest"},
                }});
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out,
            lines({"Extracting TILES\\A.STI", "Extracting a/b\\C.txt", "Extracting MiXeD.Bin",
                   "Extracting EMPTY", "Extracting " + longest_name}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // Both kinds of slash become underscores and the case of letters is kept, while the printed
  // lines show the names as stored.
  EXPECT_EQ(x.files(), (Contents{{"TILES_A.STI", control_bytes},
                                 {"a_b_C.txt", "slashes"},
                                 {"MiXeD.Bin", std::string(70000, 'm')},
                                 {"EMPTY", ""},
                                 {longest_name, "longest"}}));
}

TEST(Extraction, ReplacesExistingPlainFilesWholly) {
  Extraction x({.members = {{.name = "DIR\\LONG", .data = "new"}, {.name = "EMPTY", .data = ""}}});
  // Far longer than the three new bytes, so a file overwritten without being cut would keep a tail
  // of old ones. EMPTY covers the member that has nothing to write and must still replace the old
  // contents.
  fixture::write_file(x.work + "/DIR_LONG", std::string(5000, 'o'));
  fixture::write_file(x.work + "/EMPTY", "old");
  auto run = x.run({"-all"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), (Contents{{"DIR_LONG", "new"}, {"EMPTY", ""}}));
}

TEST(Extraction, LaterMemberWinsWhenOutputNamesCoincide) {
  Extraction x({.members = {{.name = "A\\B", .data = "first"}, {.name = "A_B", .data = "second"}}});
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out, lines({"Extracting A\\B", "Extracting A_B"}));
  EXPECT_EQ(run.status, 0);
  // Both names flatten to A_B. Members are written in table order, so the second replaces the
  // first, and this counts as success.
  EXPECT_EQ(x.files(), (Contents{{"A_B", "second"}}));
}

TEST(Extraction, NamesThatTryToLeaveTheDirectoryStayInsideOrAreRefused) {
  Extraction x({.members = {
                    {.name = "", .data = "empty name"},
                    {.name = ".", .data = "dot"},
                    {.name = "..", .data = "dotdot"},
                    {.name = "..\\..\\x", .data = "climb"},
                    {.name = "/etc/x", .data = "absolute"},
                    {.name = "a/../../b", .data = "mixed"},
                    {.name = "..\\", .data = "trailing"},
                }});
  auto run = x.run({"-all"});
  // Names that are empty, "." or ".." have no slash to flatten and cannot name a file, so they are
  // refused. "..\" turns into ".._", an ordinary name, and is written.
  EXPECT_EQ(run.out, lines({"Extracting ", "Cannot write ", "Extracting .", "Cannot write .",
                            "Extracting ..", "Cannot write ..", "Extracting ..\\..\\x",
                            "Extracting /etc/x", "Extracting a/../../b", "Extracting ..\\"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(), (Contents{{".._.._x", "climb"},
                                 {"_etc_x", "absolute"},
                                 {"a_.._.._b", "mixed"},
                                 {".._", "trailing"}}));
  EXPECT_EQ(x.beside().size(), 2u); // the archive and the work directory only
}

TEST(Extraction, MemberPastTheEndKeepsTheBytesThatExistAndIsReported) {
  Archive archive = {.members = {
                         {.name = "FINE", .data = "fine"},
                         {.name = "LONG", .data = "12345", .data_length = 0xFFFFFFFF},
                         {.name = "FAR", .data = "x", .data_offset = 0x80000000},
                         {.name = "BEYOND", .data = "y", .data_offset = 0xFFFFFFFF},
                     }};
  std::string bytes = fixture::build_archive(archive);
  Extraction x(bytes);
  // LONG claims 4 GiB less one byte; under the small address space a buffer of that size could not
  // be had, so the copy must go by the bytes that exist. FAR and BEYOND start past the end and
  // still leave empty files.
  auto run = x.run({"-all"}, {.address_space_limit = fixture::small_address_space});
  EXPECT_EQ(run.out,
            lines({"Extracting FINE", "Extracting LONG", "Damaged member LONG", "Extracting FAR",
                   "Damaged member FAR", "Extracting BEYOND", "Damaged member BEYOND"}));
  EXPECT_EQ(run.status, 1);
  // LONG starts after FINE's four bytes and runs on to the end of the file.
  EXPECT_EQ(
      x.files(),
      (Contents{{"FINE", "fine"}, {"LONG", bytes.substr(520 + 4)}, {"FAR", ""}, {"BEYOND", ""}}));
}

TEST(Extraction, DirectoryOrTheArchiveItselfAtTheOutputNameIsLeftAlone) {
  fixture::ScratchDirectory scratch;
  std::filesystem::create_directory(scratch / "X_Y");
  std::string archive = fixture::build_archive({.members = {
                                                    {.name = "X\\Y", .data = "dir"},
                                                    {.name = "DATA.QDV", .data = "self"},
                                                    {.name = "LAST", .data = "still written"},
                                                }});
  fixture::write_file(scratch / "DATA.QDV", archive);
  // Running inside the scratch directory makes the output name DATA.QDV the very archive being
  // read; writing it would destroy the source of LAST.
  auto run = run_tool({"DATA.QDV", "-all"}, {.directory = scratch.path()});
  EXPECT_EQ(run.out, lines({"Extracting X\\Y", "Cannot write X_Y", "Extracting DATA.QDV",
                            "Cannot write DATA.QDV", "Extracting LAST"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::directory_contents(scratch.path()),
            (Contents{{"X_Y", "<dir>"}, {"DATA.QDV", archive}, {"LAST", "still written"}}));
}

// Members go by one of two paths, by size: either side of the limit, and
// the members after them, come out exact from both programs.
TEST(Extraction, MembersEitherSideOfTheSmallMemberLimitComeOutExact) {
  const std::size_t limit = qdv::small_member_limit;
  // The closing 5 puts a small member after a large one, so the change back from one path to the
  // other is covered too.
  const std::size_t sizes[] = {0, 1, limit - 1, limit, limit + 1, 3 * limit + 7, 5};
  Archive archive;
  Contents expected;
  for (std::size_t size : sizes) {
    std::string name = "M";
    name += std::to_string(size);
    std::string data(size, '\0');
    // Neighbouring bytes differ by 31 and the size shifts the start: for size 5 the data begins 5,
    // 36, 67. Bytes taken from the wrong place or the wrong member therefore show up.
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>((i * 31 + size) & 0xFF);
    archive.members.push_back({.name = name, .data = data});
    expected[name] = data;
  }
  Extraction x(archive);
  auto run = x.run({"-all"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), expected);

  // A scratch archive of its own, so files left by the first program cannot pass for output of the
  // second.
  Extraction tree(archive);
  auto extracted = tree.qdv({"extract", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(extracted.err, "");
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(tree.files(), expected);
}

// Small members come from a window read ahead of them: members that point
// backwards, forwards past the window, across its end, into each other and
// into the table still get exactly their own bytes.
TEST(Extraction, SmallMembersAnywhereInTheArchiveGetExactlyTheirOwnBytes) {
  std::string blob(600 * 1024, '\0');
  // The i / 251 term keeps stretches 256 bytes apart from being equal: byte 0 is 0, but byte 256
  // is (1792 + 1) & 0xFF = 1. A read displaced by a multiple of 256 would otherwise go unseen.
  for (std::size_t i = 0; i < blob.size(); ++i)
    blob[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  const std::uint32_t base = 520; // where BLOB's bytes start
  const std::uint32_t window = qdv::ReadAhead::capacity;
  struct Place {
    const char* name;
    std::uint32_t offset; // from the start of BLOB
    std::uint32_t length;
  };
  // Order matters, as each place is read after the one before it. ACROSS starts 100 bytes short of
  // a full window from FAR, so its last 200 bytes lie beyond that distance. OVERLAP begins inside
  // FAR, which covers 260000 to 270000. INTO_TABLE begins 50 bytes before BLOB ends and runs
  // through the table past the end of the archive.
  const Place places[] = {
      {"FIRST", 1000, 100},
      {"INSIDE", 1100, 5000},
      {"BACKWARDS", 500, 300},
      {"FAR", 260000, 10000},
      {"ACROSS", 260000 + window - 100, 300},
      {"AGAIN", 1000, 100},
      {"OVERLAP", 265000, qdv::small_member_limit - 1},
      {"EMPTY", 7, 0},
      {"INTO_TABLE", 600 * 1024 - 50, qdv::small_member_limit - 1},
  };
  Archive archive{.members = {{.name = "BLOB", .data = blob}}};
  for (const Place& p : places)
    archive.members.push_back(
        {.name = p.name, .data_offset = base + p.offset, .data_length = p.length});
  std::string bytes = fixture::build_archive(archive);
  Contents expected{{"BLOB", blob}};
  // Cut from the built archive, not from the blob, because INTO_TABLE also takes in record bytes;
  // substr stops at the end of the archive just as extraction must.
  for (const Place& p : places)
    expected[p.name] = bytes.substr(base + p.offset, p.length);

  Extraction x(bytes);
  auto run = x.run({"-all"});
  EXPECT_NE(run.out.find(lines({"Damaged member INTO_TABLE"})), std::string::npos);
  // INTO_TABLE alone causes this status; its bytes up to the end of the archive are still kept.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(), expected);

  Extraction tree(bytes);
  auto extracted = tree.qdv({"extract", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(tree.files(), expected);
}
