// What only a POSIX host can arrange: FIFOs, symbolic links, resource
// limits, a full device, a closed pipe or a file opened for appending on
// standard output, permission bits and the umask.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "qdv/member.h"
#include "support/archive_builder.h"
#include "support/named_fixtures.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::lines;
using fixture::run_tool;
using Contents = std::map<std::string, std::string>;

using Extraction = fixture::ScratchArchive;

TEST(PosixHost, NewFilesAreOwnerReadAndWrite) {
  Extraction x({.members = {{.name = "A", .data = "a"}}});
  // 022 takes away only the write bits of group and others, and 0600 has neither, so the mode
  // comes out unchanged. A file made with 0666 would show 0644 below and fail.
  umask(022);
  auto run = x.run({"-all"});
  EXPECT_EQ(run.status, 0);
  struct stat info;
  ASSERT_EQ(stat((x.work + "/A").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PosixHost, NewFilesAndDirectoriesAreTheirModeLessTheUmask) {
  struct Case {
    const char* what;
    std::vector<std::string> qdv_words; // none: qdvextract -all
    unsigned umask;
    std::vector<std::string> files;
    unsigned file_mode;
    // Unset where the members land in the work directory as D_F and D_G, since there is then no D
    // to check.
    std::optional<unsigned> directory_mode; // of D
  };
  const std::vector<std::string> tree = {"extract", "-C", "work", "ARCHIVE"};
  const std::vector<std::string> flat = {"extract", "--flat", "-C", "work", "ARCHIVE"};
  // Each expected mode is the full mode with the umask's bits cleared: 0600 under 0222 gives 0400,
  // 0666 under 027 gives 0640, and 0777 under 027 gives 0750. In the 0222 case the file denies
  // writing even to its owner, but a descriptor keeps the access it was opened with, so the data
  // can still be written through it.
  const Case cases[] = {
      {"qdvextract, no umask", {}, 0, {"D_F", "D_G"}, 0600, {}},
      {"qdvextract, the owner's write bit masked", {}, 0222, {"D_F", "D_G"}, 0400, {}},
      {"qdv extract, no umask", tree, 0, {"D/F", "D/G"}, 0666, 0777},
      {"qdv extract, umask 027", tree, 027, {"D/F", "D/G"}, 0640, 0750},
      {"qdv extract --flat, umask 027", flat, 027, {"D_F", "D_G"}, 0640, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second file goes where the first has already made its directory.
    Extraction x({.members = {{.name = "D\\F", .data = "f"}, {.name = "D\\G", .data = "g"}}});
    auto run = c.qdv_words.empty() ? x.run({"-all"}, {.umask = c.umask})
                                   : x.qdv(c.qdv_words, {.umask = c.umask});
    EXPECT_EQ(run.status, 0);
    struct stat info;
    for (const std::string& file : c.files) {
      ASSERT_EQ(stat((x.work + "/" + file).c_str(), &info), 0) << file;
      // The mask 07777 takes in the set-ID and sticky bits as well, so a stray one fails the
      // comparison.
      EXPECT_EQ(info.st_mode & 07777, c.file_mode) << file;
    }
    if (c.directory_mode) {
      ASSERT_EQ(stat((x.work + "/D").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, *c.directory_mode);
    }
  }
}

TEST(PosixHost, OnlyPlainFilesAreReplaced) {
  Extraction x({.members = {
                    {.name = "LINK", .data = "link"},
                    {.name = "DANGLING", .data = "dangling"},
                    {.name = "PIPE", .data = "fifo"},
                    {.name = "LAST", .data = "still written"},
                }});
  fixture::write_file(x.scratch / "outside.txt", "keep me");
  // A link's text is resolved from the directory that holds the link, so this one leads out of the
  // work directory to the file just written. Writing through it would change "keep me".
  std::filesystem::create_symlink("../outside.txt", x.work + "/LINK");
  // Creating a file through a dangling link makes the link's target, so following this one would
  // leave a new file named nowhere, which the last check looks for.
  std::filesystem::create_symlink("../nowhere", x.work + "/DANGLING");
  // Nobody reads this FIFO, so a plain blocking open for writing would hang the run instead of
  // failing.
  ASSERT_EQ(mkfifo((x.work + "/PIPE").c_str(), 0600), 0);
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out, lines({"Extracting LINK", "Cannot write LINK", "Extracting DANGLING",
                            "Cannot write DANGLING", "Extracting PIPE", "Cannot write PIPE",
                            "Extracting LAST"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(), (Contents{{"LINK", "<link>"},
                                 {"DANGLING", "<link>"},
                                 {"PIPE", "<fifo>"},
                                 {"LAST", "still written"}}));
  EXPECT_EQ(fixture::read_file(x.scratch / "outside.txt"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(x.scratch / "nowhere"));
}

TEST(PosixHost, OutputThatCannotBeWrittenIsReportedInTheStatus) {
  fixture::Archive names;
  // The names alone come to 6890 bytes (10 of 5, 90 of 6 and 900 of 7), so a listing of them
  // passes the 4096-byte limit in the third case.
  for (int i = 0; i < 1000; ++i)
    names.members.push_back({.name = "NAME" + std::to_string(i)});
  std::string damaged = fixture::damaged_tables().front().bytes;
  struct Case {
    const char* what;
    std::string archive;
    std::vector<std::string> options;
    bool into_file; // a file in the work directory, else /dev/full
    std::optional<long> file_size_limit;
    int status;
  };
  // Lost output turns a run that would otherwise succeed into status 1, but it does not lower a
  // worse result: the damaged table keeps its 255 even though its message cannot be written.
  const Case cases[] = {
      {"listing on a full device", fixture::build_archive(names), {}, false, {}, 1},
      {"extraction on a full device", fixture::build_archive(names), {"-all"}, false, {}, 1},
      {"listing into a file past the size limit", fixture::build_archive(names), {}, true, 4096, 1},
      {"damaged table on a full device", damaged, {}, false, {}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x(c.archive);
    std::string target = c.into_file ? x.scratch / "list.txt" : "/dev/full";
    auto run = x.run(c.options, {.file_size_limit = c.file_size_limit, .stdout_path = target});
    EXPECT_EQ(run.err, "");
    // Writing past the file size limit raises SIGXFSZ, which by default kills the process. Status
    // 1 shows that the run saw the write fail and ended by itself.
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(PosixHost, FifoAsArchiveIsRefusedWithoutWaiting) {
  fixture::ScratchDirectory scratch;
  // With no writer at the other end, a blocking open for reading would never return here.
  ASSERT_EQ(mkfifo((scratch / "pipe.qdv").c_str(), 0600), 0);
  auto run = run_tool({"pipe.qdv"}, {.directory = scratch.path()});
  EXPECT_EQ(run.out, "Cannot read pipe.qdv\n");
  EXPECT_EQ(run.status, 255);
}

TEST(PosixHost, ListingIntoAReaderThatClosesEarlyEndsWithStatusOne) {
  fixture::Archive many;
  // The names alone are 1,288,890 bytes, far more than the 64 KiB a Linux pipe holds by default,
  // so the tool still has output to write when the reader goes away after 4096 bytes. A short
  // listing could fit in the pipe and end with status 0.
  for (int i = 0; i < 100000; ++i)
    many.members.push_back({.name = "DIR\\FILE" + std::to_string(i)});
  Extraction x(many);
  auto run = x.run_beside({}, {.stdout_read_limit = 4096});
  EXPECT_EQ(run.err, "");
  // Death by SIGPIPE would show as 128 + 13 = 141 instead.
  EXPECT_EQ(run.status, 1);
}

TEST(PosixHost, QdvIntoAReaderThatClosesEarlyEndsQuietlyWithStatusOne) {
  fixture::Archive archive = {.members = {{.name = "BIG", .data = std::string(4 << 20, 'b')}}};
  for (int i = 0; i < 100000; ++i)
    archive.members.push_back({.name = "DIR\\FILE" + std::to_string(i)});
  Extraction x(archive);
  // Both commands have more to say than a pipe holds by default: 4 MiB of BIG for cat, and over a
  // megabyte of names for list.
  const std::vector<std::string> runs[] = {{"cat", "ARCHIVE", "BIG"}, {"list", "ARCHIVE"}};
  for (const std::vector<std::string>& words : runs) {
    SCOPED_TRACE(words[0]);
    auto run = x.qdv(words, {.stdout_read_limit = 1});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

TEST(PosixHost, StandardOutputOpenedForAppendingGetsExactlyTheBytesAfterWhatWasThere) {
  // The kernel's copy refuses an output opened for appending; the bytes must
  // still come, after the file's old end.
  std::string big(3 * qdv::small_member_limit + 7, '\0');
  // By itself i * 13 repeats every 256 bytes. The term i / 509 breaks that up: bytes 4096 apart,
  // for example, differ by 8 or 9, so a block copied from the wrong offset does not match.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
  struct Case {
    const char* what;
    std::vector<std::string> qdv_words; // none: qdvextract -all
    std::string output;                 // beneath the scratch directory
    std::string appended;
    int status;
  };
  // In the first case the log is the very file that the member LOG.TXT would replace, so that
  // member is refused and the status is 1. In the second, the bytes follow the order of the
  // arguments, with LOG.TXT last although it is first in the archive.
  const Case cases[] = {
      {"qdvextract, into a log under a member's name",
       {},
       "work/LOG.TXT",
       "Extracting LOG.TXT\nCannot write LOG.TXT\nExtracting BIG\nExtracting SMALL\n",
       1},
      {"qdv cat",
       {"cat", "ARCHIVE", "BIG", "SMALL", "LOG.TXT"},
       "out.bin",
       big + "small" + "log",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x({.members = {{.name = "LOG.TXT", .data = "log"},
                              {.name = "BIG", .data = big},
                              {.name = "SMALL", .data = "small"}}});
    std::string output = x.scratch / c.output;
    fixture::write_file(output, "earlier\n");
    fixture::ToolOptions tool{.stdout_path = output, .stdout_appends = true};
    auto run = c.qdv_words.empty() ? x.run({"-all"}, tool) : x.qdv(c.qdv_words, tool);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which include all
    // of BIG.
    EXPECT_TRUE(fixture::read_file(output) == "earlier\n" + c.appended);
  }
}

TEST(PosixHost, MemberLargerThanTheAddressSpaceStillComesOutWhole) {
#ifdef QDV_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "sanitizers and emulators need more address space than the limit leaves";
#endif
  // These 64 MiB exceed the 48 MiB of address space the run gets, so neither the member nor the
  // archive can be mapped or buffered whole. AFTER shows that reading continues at the right place
  // beyond it.
  const std::string big(64 << 20, 'b');
  Extraction x({.members = {{.name = "SMALL", .data = "small"},
                            {.name = "BIG", .data = big},
                            {.name = "AFTER", .data = "after"}}});
  auto run = x.run({"-all"}, {.address_space_limit = 48L << 20});
  EXPECT_EQ(run.out, lines({"Extracting SMALL", "Extracting BIG", "Extracting AFTER"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), (Contents{{"SMALL", "small"}, {"BIG", big}, {"AFTER", "after"}}));
}

TEST(PosixHost, WriteThatFailsLeavesNoPartialFileAndLaterMembersGoOn) {
  // BIG goes through the buffer, then through the kernel's copy.
  for (std::size_t big : {std::size_t{10000}, 2 * qdv::small_member_limit}) {
    SCOPED_TRACE(big);
    Extraction x({.members = {
                      {.name = "SMALL", .data = std::string(1000, 's')},
                      {.name = "BIG", .data = std::string(big, 'b')},
                      {.name = "AFTER", .data = std::string(4096, 'a')},
                  }});
    // The limit applies to each file separately: SMALL's 1000 bytes pass, AFTER's 4096 fill it
    // exactly and still pass, and only BIG goes over.
    auto run = x.run({"-all"}, {.file_size_limit = 4096});
    EXPECT_EQ(run.out, lines({"Extracting SMALL", "Extracting BIG", "Cannot write BIG",
                              "Extracting AFTER"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(x.files(),
              (Contents{{"SMALL", std::string(1000, 's')}, {"AFTER", std::string(4096, 'a')}}));
  }
}

TEST(PosixHost, ExistingFileReplacedByAFailedWriteIsRemoved) {
  Extraction x({.members = {{.name = "BIG", .data = std::string(10000, 'b')}}});
  fixture::write_file(x.work + "/BIG", "old contents");
  auto run = x.run({"-all"}, {.file_size_limit = 4096});
  EXPECT_EQ(run.out, lines({"Extracting BIG", "Cannot write BIG"}));
  EXPECT_EQ(run.status, 1);
  // Neither the old text nor the first 4096 bytes of the new may remain under the name.
  EXPECT_TRUE(x.files().empty());
}

namespace {

// SMALL, then BIG of `big_length` bytes left as a hole of a sparse file, then
// AFTER: a member of any size at the cost of a few bytes of disk.
void write_archive_with_hole(const std::string& path, std::uint64_t big_length) {
  // The length goes into a 32-bit field, so big_length must stay below 4 GiB. The cast would cut a
  // larger value while the hole kept its full size.
  std::string bytes =
      fixture::build_archive({.members = {
                                  {.name = "SMALL", .data = "small"},
                                  {.name = "BIG",
                                   .data_offset = 520 + 10,
                                   .data_length = static_cast<std::uint32_t>(big_length)},
                                  {.name = "AFTER", .data = "after"},
                              }});
  // The table is the last 840 bytes, 280 for each of the three members. It is split off here so
  // that it can be written big_length bytes further on.
  std::size_t table_start = bytes.size() - 3 * 280;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A failed ASSERT returns only from the function it stands in, which must return void. The test
  // that called this helper would carry on.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), table_start, 0), static_cast<ssize_t>(table_start));
  // Writing beyond the end of the file leaves a gap that reads back as zeros. For a big_length of
  // 1 GiB the table starts 1073741824 bytes later than it was built.
  ASSERT_EQ(
      pwrite(fd, bytes.data() + table_start, 3 * 280, static_cast<off_t>(table_start + big_length)),
      3 * 280);
  close(fd);
}

} // namespace

TEST(PosixHost, InterruptRemovesTheMemberBeingWrittenAndEndsTheRunByTheSignal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Extraction x(std::string{});
    write_archive_with_hole(x.archive_path, std::uint64_t{1} << 30);
    auto run = x.run({"-all"},
                     {.interrupt_when_exists = x.work + "/BIG", .interrupt_signal = signal_number});
    // Status 0 means that the copy outran the signal and there is nothing to judge. GTEST_SKIP
    // returns from the test, so the signals left in the list are not tried either.
    if (run.status == 0) GTEST_SKIP() << "a gibibyte was copied before the signal arrived";
    // That is 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
    EXPECT_EQ(run.status, 128 + signal_number);
    // The lines so far are not lost; the member cut short leaves nothing.
    EXPECT_EQ(run.out, lines({"Extracting SMALL", "Extracting BIG"}));
    EXPECT_EQ(x.files(), (Contents{{"SMALL", "small"}}));
  }
}

TEST(PosixHost, PartialFileThatCannotBeRemovedIsEmptied) {
  Extraction x({.members = {{.name = "SMALL", .data = std::string(1000, 's')},
                            {.name = "BIG", .data = std::string(10000, 'b')}}});
  // An append-only directory lets files be made but never removed, even by root.
  int directory = open(x.work.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  int flags = FS_APPEND_FL;
  // Setting this flag takes the CAP_LINUX_IMMUTABLE privilege as well as support in the file
  // system, so a run by an ordinary user is skipped here too.
  if (ioctl(directory, FS_IOC_SETFLAGS, &flags) != 0) {
    close(directory);
    GTEST_SKIP() << "this file system has no append-only directories";
  }
  auto run = x.run({"-all"}, {.file_size_limit = 4096});
  // The flag has to come off before the scratch files are cleaned up, or they could not be
  // deleted. The call replaces the whole set of flags, so 0 clears it.
  flags = 0;
  ioctl(directory, FS_IOC_SETFLAGS, &flags);
  close(directory);
  EXPECT_EQ(run.out, lines({"Extracting SMALL", "Extracting BIG", "Cannot write BIG"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(), (Contents{{"SMALL", std::string(1000, 's')}, {"BIG", ""}}));
}

TEST(PosixHost, FileThatStandardOutputGoesToIsNeverAnOutput) {
  Extraction x(
      {.members = {{.name = "LOG.TXT", .data = "member"}, {.name = "OTHER", .data = "o"}}});
  auto run = x.run({"-all"}, {.stdout_path = x.work + "/LOG.TXT"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(),
            (Contents{{"LOG.TXT", "Extracting LOG.TXT\nCannot write LOG.TXT\nExtracting OTHER\n"},
                      {"OTHER", "o"}}));
}

TEST(PosixHost, FifoAtTheOutputNameIsNeverOpenedForWriting) {
  Extraction x({.members = {{.name = "PIPE", .data = "fifo"}}});
  std::string fifo = x.work + "/PIPE";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader waiting on the FIFO is let go as soon as anybody opens it for
  // writing.
  std::atomic<bool> released{false};
  // The thread uses fifo and released by reference, so it must be joined before the test returns.
  // Until then the checks are EXPECTs: a failed ASSERT would return with the thread still
  // joinable, and destroying it would call std::terminate.
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    released = true;
    if (fd >= 0) close(fd);
  });
  auto run = x.run({"-all"});
  // If the tool did open the FIFO, the reader needs a moment to set released; checking at once
  // could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(released);
  // Opening for writing lets the reader go; until the reader has reached its
  // open, that fails (no reader yet), so it is tried again until it has.
  while (!released) {
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
      while (!released)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      close(writer);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  reader.join();
  EXPECT_EQ(run.out, lines({"Extracting PIPE", "Cannot write PIPE"}));
  EXPECT_EQ(run.status, 1);
}

TEST(PosixHost, SharedOrSetIdFileAtTheOutputNameIsReplacedNotRewritten) {
  struct Case {
    const char* what;
    bool hard_link;
    mode_t mode;
  };
  const Case cases[] = {
      {"hard link to a file outside", true, 0644},
      {"set-user-ID file", false, 04755},
      {"set-group-ID file", false, 02755},
      {"set-user-ID hard link", true, 04755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extraction x({.members = {{.name = "TARGET", .data = "member"}}});
    std::string outside = x.scratch / "outside";
    fixture::write_file(outside, "keep me");
    // The mode is set after the contents because a write can clear set-ID bits, and chmod, unlike
    // creating a file, is not subject to the umask.
    ASSERT_EQ(chmod(outside.c_str(), c.mode), 0);
    std::string target = x.work + "/TARGET";
    if (c.hard_link) {
      // Both names now share one inode, so TARGET has the same mode bits, and writing into it
      // would change outside too.
      ASSERT_EQ(link(outside.c_str(), target.c_str()), 0);
    } else {
      std::filesystem::rename(outside, target);
    }
    auto run = x.run({"-all"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(x.files(), (Contents{{"TARGET", "member"}}));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // A hard link rewritten in place would still count 2.
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 07000, 0u);
    if (c.hard_link) {
      EXPECT_EQ(fixture::read_file(outside), "keep me");
    }
  }
}

TEST(PosixHost, PiecewiseCopyBetweenFileSystemsIsExact) {
  // The kernel copies only within one file system; across two the bytes go
  // through memory, in pieces of 8 MiB.
  const char* other = "/dev/shm";
  Extraction x(std::string{});
  struct stat here, there;
  if (stat(other, &there) != 0 || stat(x.work.c_str(), &here) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  // One byte more than a piece, so the copy takes two. The marks sit at the edges: F at 0, E at
  // 8388607, the last byte of the first piece, and L at 8388608, the only byte of the second.
  std::string big(std::size_t{8 << 20} + 1, 'b');
  big.front() = 'F';
  big.back() = 'L';
  big[std::size_t{8 << 20} - 1] = 'E';
  std::string archive = std::string(other) + "/qdvtest-" + std::to_string(getpid()) + ".qdv";
  fixture::write_file(archive,
                      fixture::build_archive({.members = {{.name = "BIG", .data = big},
                                                          {.name = "AFTER", .data = "after"}}}));
  auto whole = run_tool({archive, "-all"}, {.directory = x.work});
  EXPECT_EQ(whole.out, lines({"Extracting BIG", "Extracting AFTER"}));
  EXPECT_EQ(whole.status, 0);
  EXPECT_TRUE(x.files() == (Contents{{"BIG", big}, {"AFTER", "after"}}));

  std::filesystem::remove(x.work + "/BIG");
  std::filesystem::remove(x.work + "/AFTER");
  // The limit equals one piece: the first 8 MiB fit exactly, and the single byte after them fails.
  // BIG must then go, although nearly all of it was written.
  auto limited = run_tool({archive, "-all"}, {.directory = x.work, .file_size_limit = 8 << 20});
  // The archive lies outside the scratch directory, so the test removes it itself.
  std::filesystem::remove(archive);
  EXPECT_EQ(limited.out, lines({"Extracting BIG", "Cannot write BIG", "Extracting AFTER"}));
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(x.files(), (Contents{{"AFTER", "after"}}));
}

TEST(PosixHost, TableBlockThatCannotBeHadIsMemoryNotEnough) {
#ifdef QDV_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "sanitizers and emulators need more address space than the limit leaves";
#endif
  // Between an address-space limit too small for the process to start and
  // one that leaves room for a table block lies a band where only the block
  // cannot be had: found by bisection.
  fixture::Archive many;
  for (int i = 0; i < 5000; ++i)
    many.members.push_back({.name = std::to_string(i)});
  Extraction x(many);
  long too_small = 1L << 20;
  long enough = 1L << 30;
  // A run at too_small is taken to fail early and one at enough to succeed, so the band lies
  // between them. Halving 1023 MiB down to 4096 bytes takes at most 18 runs.
  while (enough - too_small > 4096) {
    long limit = too_small + (enough - too_small) / 2;
    auto run = x.run({}, {.address_space_limit = limit});
    if (run.out == "Memory not enough\n") {
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, "");
      return;
    }
    if (run.status == 0) {
      enough = limit;
    } else {
      // A failure with other output means that the process did not get as far as the table block,
      // so the band lies higher.
      too_small = limit;
    }
  }
  ADD_FAILURE() << "no limit between " << too_small << " and " << enough
                << " gave Memory not enough";
}
