#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "support/archive_builder.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::lines;
using fixture::run_tool;
using Contents = std::map<std::string, std::string>;

namespace {

// A scratch directory holding the archive beside `work`, the directory the
// tool runs in, so that anything written outside `work` shows.
struct Extraction {
  fixture::ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::string archive_path = scratch / "a.qdv";
  explicit Extraction(const Archive& archive) : Extraction(fixture::build_archive(archive)) {}
  explicit Extraction(const std::string& bytes) {
    std::filesystem::create_directory(work);
    fixture::write_file(archive_path, bytes);
  }
  fixture::ToolRun run(std::vector<std::string> options, fixture::ToolOptions tool = {}) {
    options.insert(options.begin(), archive_path);
    tool.directory = work;
    return run_tool(options, tool);
  }
  Contents files() const { return fixture::directory_contents(work); }
  Contents beside() const { return fixture::directory_contents(scratch.path()); }
};

const std::string control_bytes("\0\n\r\x1a\r\n\xff", 7);

}  // namespace

TEST(Extraction, WritesEveryMemberExactlyUnderItsFlattenedName) {
  Extraction x({.members = {
                    {.name = "TILES\\A.STI", .data = control_bytes},
                    {.name = "a/b\\C.txt", .data = "slashes"},
                    {.name = "MiXeD.Bin", .data = std::string(70000, 'm')},
                    {.name = "EMPTY", .data = ""},
                }});
  umask(022);
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out, lines({"Extracting TILES\\A.STI", "Extracting a/b\\C.txt",
                            "Extracting MiXeD.Bin", "Extracting EMPTY"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), (Contents{{"TILES_A.STI", control_bytes},
                                 {"a_b_C.txt", "slashes"},
                                 {"MiXeD.Bin", std::string(70000, 'm')},
                                 {"EMPTY", ""}}));
  struct stat info;
  ASSERT_EQ(stat((x.work + "/TILES_A.STI").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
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
  EXPECT_EQ(x.beside().size(), 2u);  // the archive and the work directory only
}

TEST(Extraction, OnlyPlainFilesAreReplacedAndNeverTheArchive) {
  fixture::ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::filesystem::create_directory(work);
  std::filesystem::create_directory(work + "/X_Y");
  fixture::write_file(scratch / "outside.txt", "keep me");
  std::filesystem::create_symlink("../outside.txt", work + "/LINK");
  std::filesystem::create_symlink("../nowhere", work + "/DANGLING");
  ASSERT_EQ(mkfifo((work + "/PIPE").c_str(), 0600), 0);
  std::string archive = fixture::build_archive({.members = {
                                                    {.name = "X\\Y", .data = "dir"},
                                                    {.name = "LINK", .data = "link"},
                                                    {.name = "DANGLING", .data = "dangling"},
                                                    {.name = "PIPE", .data = "fifo"},
                                                    {.name = "DATA.QDV", .data = "self"},
                                                    {.name = "LAST", .data = "still written"},
                                                }});
  fixture::write_file(work + "/DATA.QDV", archive);
  auto run = run_tool({"DATA.QDV", "-all"}, {.directory = work});
  EXPECT_EQ(run.out, lines({"Extracting X\\Y", "Cannot write X_Y", "Extracting LINK",
                            "Cannot write LINK", "Extracting DANGLING", "Cannot write DANGLING",
                            "Extracting PIPE", "Cannot write PIPE", "Extracting DATA.QDV",
                            "Cannot write DATA.QDV", "Extracting LAST"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::directory_contents(work), (Contents{{"X_Y", "<dir>"},
                                                         {"LINK", "<link>"},
                                                         {"DANGLING", "<link>"},
                                                         {"PIPE", "<fifo>"},
                                                         {"DATA.QDV", archive},
                                                         {"LAST", "still written"}}));
  EXPECT_EQ(fixture::read_file(scratch / "outside.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(scratch / "nowhere"));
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
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out, lines({"Extracting FINE", "Extracting LONG", "Damaged member LONG",
                            "Extracting FAR", "Damaged member FAR", "Extracting BEYOND",
                            "Damaged member BEYOND"}));
  EXPECT_EQ(run.status, 1);
  // LONG starts after FINE's four bytes and runs on to the end of the file.
  EXPECT_EQ(x.files(), (Contents{{"FINE", "fine"},
                                 {"LONG", bytes.substr(520 + 4)},
                                 {"FAR", ""},
                                 {"BEYOND", ""}}));
}

TEST(Extraction, WriteThatFailsLeavesNoPartialFileAndLaterMembersGoOn) {
  Extraction x({.members = {
                    {.name = "SMALL", .data = std::string(1000, 's')},
                    {.name = "BIG", .data = std::string(10000, 'b')},
                    {.name = "AFTER", .data = std::string(4096, 'a')},
                }});
  auto run = x.run({"-all"}, {.file_size_limit = 4096});
  EXPECT_EQ(run.out, lines({"Extracting SMALL", "Extracting BIG", "Cannot write BIG",
                            "Extracting AFTER"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(),
            (Contents{{"SMALL", std::string(1000, 's')}, {"AFTER", std::string(4096, 'a')}}));
}

TEST(Extraction, ExistingFileReplacedByAFailedWriteIsRemoved) {
  Extraction x({.members = {{.name = "BIG", .data = std::string(10000, 'b')}}});
  fixture::write_file(x.work + "/BIG", "old contents");
  auto run = x.run({"-all"}, {.file_size_limit = 4096});
  EXPECT_EQ(run.out, lines({"Extracting BIG", "Cannot write BIG"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(x.files().empty());
}
