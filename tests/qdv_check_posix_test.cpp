// qdv check on POSIX hosts: an interrupt ends it by the signal however far
// into its comparisons it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace {

// An archive of `count` records of nothing but zero bytes: empty names, no
// data. A hole on disk, made at once whatever its length.
void write_sparse_table(const std::string& path, std::uint32_t count) {
  std::string header(520, '\0');
  fixture::put_le32(header, 512, count);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, header.data(), header.size()), 520);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(520 + std::uint64_t{count} * 280)), 0);
  close(fd);
}

} // namespace

TEST(QdvCheckPosix, InterruptDuringTheComparisonsEndsTheRunByTheSignal) {
  fixture::ScratchArchive qdv(std::string{});
  // Half a million empty names: each unsafe, then each but the first stored again.
  write_sparse_table(qdv.archive_path, 500000);
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    // The first of the names stored again comes once the table has been
    // read through and read again; comparisons remain after it.
    auto run = qdv.qdv({"check", "ARCHIVE"}, {.interrupt_when_output_has = "stored more than once",
                                              .interrupt_signal = signal_number});
    EXPECT_EQ(run.status, 128 + signal_number);
    EXPECT_EQ(run.err, "");
    // What was found before the signal is all there, in whole lines.
    EXPECT_EQ(
        run.out.rfind(
            ": unsafe to extract: its flattened name is not a file name this host takes\n", 0),
        0u);
    EXPECT_NE(run.out.find(": stored more than once (entry 1 and entry 2)\n"), std::string::npos);
    EXPECT_EQ(run.out.back(), '\n');
  }
}

TEST(QdvCheckPosix, ATableThatCannotBeReadAgainIsADamagedArchive) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  // Two names alike and an overlap: each comparison has its finding.
  fixture::ScratchArchive qdv(
      fixture::Archive{.members = {{.name = "A", .data = "first"},
                                   {.name = "a", .data = "", .data_offset = 522, .data_length = 2},
                                   {.name = "B", .data = "second"}}});
  auto clean = qdv.qdv({"check", "ARCHIVE"});
  ASSERT_EQ(clean.status, 1);
  ASSERT_EQ(clean.out, fixture::lines({"A: stored more than once (entry 1 and entry 2)",
                                       "a: overlaps A (offsets 520 and 522)"}));
  // The header is read first and the table second; every read after those
  // is the comparisons' reading the table again, until one past the last
  // changes nothing.
  int reads_again = 0;
  for (int nth = 3;; ++nth) {
    ASSERT_LT(nth, 100) << "the comparisons never ended";
    for (const char* action : {"fail", "eof"}) {
      std::string fault = "pread:" + std::to_string(nth) + ":" + action;
      SCOPED_TRACE(fault);
      auto run = qdv.qdv({"check", "ARCHIVE"}, {.fault = fault});
      if (run.status == clean.status && run.out == clean.out && run.err.empty()) continue;
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err,
                "qdv: a.qdv: damaged archive: the entry table could not be read to its end\n");
      // What was found before is said: only ever the lines of a clean run's start.
      EXPECT_EQ(clean.out.rfind(run.out, 0), 0u) << run.out;
    }
    auto last = qdv.qdv({"check", "ARCHIVE"}, {.fault = "pread:" + std::to_string(nth) + ":fail"});
    if (last.status == clean.status && last.out == clean.out) break;
    ++reads_again;
  }
  // One for each comparison at the least.
  EXPECT_GE(reads_again, 3);
}

TEST(QdvCheckPosix, AnArchiveWithNothingToFindIsReadOnce) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  // Folders, names alike but for a letter's case or an underscore in
  // another place, members end to end: nothing for any comparison to look
  // at twice.
  fixture::ScratchArchive qdv(fixture::Archive{.members = {{.name = "MAPS\\A.DAT", .data = "1"},
                                                           {.name = "TILES\\MAPS_X", .data = "22"},
                                                           {.name = "Maps\\b.dat", .data = "333"},
                                                           {.name = "SOUNDS_MAPS", .data = ""}}});
  auto clean = qdv.qdv({"check", "ARCHIVE"});
  ASSERT_EQ(clean.status, 0) << clean.out;
  // The header is read first and the table second: a third read fails.
  auto run = qdv.qdv({"check", "ARCHIVE"}, {.fault = "pread:3:fail"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}
