#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::lines;
using fixture::run_tool;
using Contents = std::map<std::string, std::string>;

namespace {

using Extraction = fixture::ScratchArchive;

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
  EXPECT_EQ(run.out, lines({"Extracting TILES\\A.STI", "Extracting a/b\\C.txt",
                            "Extracting MiXeD.Bin", "Extracting EMPTY", "Extracting " + longest_name}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), (Contents{{"TILES_A.STI", control_bytes},
                                 {"a_b_C.txt", "slashes"},
                                 {"MiXeD.Bin", std::string(70000, 'm')},
                                 {"EMPTY", ""},
                                 {longest_name, "longest"}}));
}

TEST(Extraction, ReplacesExistingPlainFilesWholly) {
  Extraction x({.members = {{.name = "DIR\\LONG", .data = "new"}, {.name = "EMPTY", .data = ""}}});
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
  auto run = run_tool({"DATA.QDV", "-all"}, {.directory = scratch.path()});
  EXPECT_EQ(run.out, lines({"Extracting X\\Y", "Cannot write X_Y", "Extracting DATA.QDV",
                            "Cannot write DATA.QDV", "Extracting LAST"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::directory_contents(scratch.path()),
            (Contents{{"X_Y", "<dir>"}, {"DATA.QDV", archive}, {"LAST", "still written"}}));
}
