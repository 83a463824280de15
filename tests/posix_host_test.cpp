// What only a POSIX host can arrange: FIFOs, symbolic links, resource
// limits, a full device on standard output, permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::lines;
using fixture::run_tool;
using Contents = std::map<std::string, std::string>;

using Extraction = fixture::ScratchArchive;

TEST(PosixHost, NewFilesAreOwnerReadAndWrite) {
  Extraction x({.members = {{.name = "A", .data = "a"}}});
  umask(022);
  auto run = x.run({"-all"});
  EXPECT_EQ(run.status, 0);
  struct stat info;
  ASSERT_EQ(stat((x.work + "/A").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PosixHost, OnlyPlainFilesAreReplaced) {
  fixture::ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::filesystem::create_directory(work);
  fixture::write_file(scratch / "outside.txt", "keep me");
  std::filesystem::create_symlink("../outside.txt", work + "/LINK");
  std::filesystem::create_symlink("../nowhere", work + "/DANGLING");
  ASSERT_EQ(mkfifo((work + "/PIPE").c_str(), 0600), 0);
  std::string archive = fixture::build_archive({.members = {
                                                    {.name = "LINK", .data = "link"},
                                                    {.name = "DANGLING", .data = "dangling"},
                                                    {.name = "PIPE", .data = "fifo"},
                                                    {.name = "LAST", .data = "still written"},
                                                }});
  fixture::write_file(scratch / "a.qdv", archive);
  auto run = run_tool({scratch / "a.qdv", "-all"}, {.directory = work});
  EXPECT_EQ(run.out, lines({"Extracting LINK", "Cannot write LINK", "Extracting DANGLING",
                            "Cannot write DANGLING", "Extracting PIPE", "Cannot write PIPE",
                            "Extracting LAST"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fixture::directory_contents(work), (Contents{{"LINK", "<link>"},
                                                         {"DANGLING", "<link>"},
                                                         {"PIPE", "<fifo>"},
                                                         {"LAST", "still written"}}));
  EXPECT_EQ(fixture::read_file(scratch / "outside.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(scratch / "nowhere"));
}

TEST(PosixHost, OutputThatCannotBeWrittenEndsWithStatusOne) {
  fixture::Archive names;
  for (int i = 0; i < 1000; ++i)
    names.members.push_back({.name = "NAME" + std::to_string(i)});
  for (const char* option : {"", "-all"}) {
    SCOPED_TRACE(option);
    Extraction x(names);
    auto run = x.run(*option ? std::vector<std::string>{option} : std::vector<std::string>{},
                     {.stdout_path = "/dev/full"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

TEST(PosixHost, FifoAsArchiveIsRefusedWithoutWaiting) {
  fixture::ScratchDirectory scratch;
  ASSERT_EQ(mkfifo((scratch / "pipe.qdv").c_str(), 0600), 0);
  auto run = run_tool({"pipe.qdv"}, {.directory = scratch.path()});
  EXPECT_EQ(run.out, "Cannot read pipe.qdv\n");
  EXPECT_EQ(run.status, 255);
}

TEST(PosixHost, ListingIntoAReaderThatClosesEarlyEndsWithStatusOne) {
  fixture::Archive many;
  for (int i = 0; i < 100000; ++i)
    many.members.push_back({.name = "DIR\\FILE" + std::to_string(i)});
  fixture::ScratchDirectory scratch;
  fixture::write_file(scratch / "many.qdv", fixture::build_archive(many));
  auto run =
      fixture::run_tool({"many.qdv"}, {.directory = scratch.path(), .stdout_read_limit = 4096});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
}

TEST(PosixHost, MemberLargerThanTheAddressSpaceStillComesOutWhole) {
#ifdef QDV_SANITIZED
  GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
#endif
  const std::string big(64 << 20, 'b');
  fixture::ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::filesystem::create_directory(work);
  fixture::write_file(scratch / "a.qdv",
                      fixture::build_archive({.members = {{.name = "SMALL", .data = "small"},
                                                          {.name = "BIG", .data = big},
                                                          {.name = "AFTER", .data = "after"}}}));
  auto run = fixture::run_tool({scratch / "a.qdv", "-all"},
                               {.directory = work, .address_space_limit = 48L << 20});
  EXPECT_EQ(run.out, fixture::lines({"Extracting SMALL", "Extracting BIG", "Extracting AFTER"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      fixture::directory_contents(work),
      (std::map<std::string, std::string>{{"SMALL", "small"}, {"BIG", big}, {"AFTER", "after"}}));
}

TEST(PosixHost, WriteThatFailsLeavesNoPartialFileAndLaterMembersGoOn) {
  Extraction x({.members = {
                    {.name = "SMALL", .data = std::string(1000, 's')},
                    {.name = "BIG", .data = std::string(10000, 'b')},
                    {.name = "AFTER", .data = std::string(4096, 'a')},
                }});
  auto run = x.run({"-all"}, {.file_size_limit = 4096});
  EXPECT_EQ(run.out,
            lines({"Extracting SMALL", "Extracting BIG", "Cannot write BIG", "Extracting AFTER"}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(),
            (Contents{{"SMALL", std::string(1000, 's')}, {"AFTER", std::string(4096, 'a')}}));
}

TEST(PosixHost, ExistingFileReplacedByAFailedWriteIsRemoved) {
  Extraction x({.members = {{.name = "BIG", .data = std::string(10000, 'b')}}});
  fixture::write_file(x.work + "/BIG", "old contents");
  auto run = x.run({"-all"}, {.file_size_limit = 4096});
  EXPECT_EQ(run.out, lines({"Extracting BIG", "Cannot write BIG"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(x.files().empty());
}
