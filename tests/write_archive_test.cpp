// The writer with files on disk for members and several workers: the same
// bytes whatever the number of workers, each member opened once by a worker
// of the number prepared, and a file gone or changed named.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"
#include "qdv/archive_writer.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"

namespace platform = qdv::platform;

namespace {

// Files in a scratch directory, one a member, opened by path; each member
// notes which worker opened it.
class ScratchFiles : public qdv::MemberSource {
public:
  explicit ScratchFiles(const fixture::ScratchDirectory& scratch) : scratch_(scratch) {}

  // A member whose file holds `data`; `planned` bytes go in the plan.
  void add(qdv::ArchivePlan& plan, const std::string& data, std::uint64_t planned) {
    std::string name = "M";
    name += std::to_string(paths_.size());
    paths_.push_back(scratch_ / name);
    ASSERT_TRUE(fixture::write_file(paths_.back(), data));
    ASSERT_EQ(plan.add(name, planned), qdv::PlanRefusal::None);
  }
  void add(qdv::ArchivePlan& plan, const std::string& data) { add(plan, data, data.size()); }
  // The file of member `index` goes.
  void remove(std::uint32_t index) { std::remove(paths_[index].c_str()); }

  void prepare_workers(unsigned workers) override {
    prepared_ = workers;
    opened_by_.assign(paths_.size(), -1);
    opened_times_.assign(paths_.size(), 0);
  }
  qdv::MemberBytes open(std::uint32_t index, std::uint32_t, unsigned worker) override {
    // Each member's slot is its own: workers never share one.
    opened_by_[index] = static_cast<int>(worker);
    ++opened_times_[index];
    platform::OpenedFile in = platform::open_for_reading(paths_[index].c_str());
    bool opened = in.facts.error == 0;
    return {in.file, 0, in.facts.length, opened, opened, in.facts.error};
  }

  unsigned prepared_ = 0;
  std::vector<int> opened_by_;
  std::vector<int> opened_times_;

private:
  const fixture::ScratchDirectory& scratch_;
  std::vector<std::string> paths_;
};

struct Written {
  qdv::WriteResult result;
  std::string bytes;
};

Written write_with(const fixture::ScratchDirectory& scratch, const qdv::ArchivePlan& plan,
                   ScratchFiles& files, unsigned workers) {
  std::string name = "out";
  name += std::to_string(workers);
  std::string path = scratch / (name + ".qdv");
  platform::NewFile made =
      platform::create_new_file(platform::current_directory(), path.c_str(), 0666);
  EXPECT_EQ(made.error, 0) << path;
  Written written{qdv::write_archive(plan, files, made.file, workers), ""};
  EXPECT_EQ(platform::close_file(made.file), 0);
  written.bytes = fixture::read_file(path);
  return written;
}

std::string bytes_of(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) % 251);
  return bytes;
}

} // namespace

TEST(WriteArchive, TheArchiveIsTheSameBytesWhateverTheNumberOfWorkers) {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {"no members", {}},
      {"empty members only", {0, 0, 0}},
      {"small members that share the workers' buffers", std::vector<std::size_t>(300, 700)},
      // Either side of the size read into memory, and a member larger than
      // a worker's buffer between small ones.
      {"small and large members mixed", {1, 65535, 65536, 65537, 0, 3 << 20, 5, 200000, 2}},
      {"more members than a table block holds", std::vector<std::size_t>(1100, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchDirectory scratch;
    ScratchFiles files(scratch);
    qdv::ArchivePlan plan;
    fixture::Archive expected;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string data = bytes_of(c.sizes[i], static_cast<int>(i));
      files.add(plan, data);
      std::string name = "M";
      name += std::to_string(i); // appended: GCC 12 warns falsely on "M" + ... at -O3
      expected.members.push_back({.name = name, .data = data});
    }
    const std::string archive = fixture::build_archive(expected);
    for (unsigned workers : {1u, 3u, 8u, 5000u}) {
      SCOPED_TRACE(workers);
      Written written = write_with(scratch, plan, files, workers);
      EXPECT_EQ(written.result.outcome, qdv::WriteOutcome::Written);
      EXPECT_TRUE(written.bytes == archive);
      EXPECT_GE(files.prepared_, 1u);
      EXPECT_LE(files.prepared_, workers);
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        EXPECT_EQ(files.opened_times_[i], 1) << i;
        EXPECT_LT(files.opened_by_[i], static_cast<int>(files.prepared_)) << i;
      }
    }
  }
}

TEST(WriteArchive, AFileThatIsGoneOrNotAsPlannedStopsTheWritingAndIsNamed) {
  struct Case {
    const char* what;
    std::uint32_t faulty; // which of 40 members
    bool gone;            // or else planned a byte longer than it is
    std::size_t size;
    qdv::WriteOutcome outcome;
  };
  const Case cases[] = {
      {"a small file gone", 17, true, 100, qdv::WriteOutcome::SourceFailed},
      {"a small file shorter than planned", 17, false, 100, qdv::WriteOutcome::SourceChanged},
      {"a large file shorter than planned", 30, false, 300000, qdv::WriteOutcome::SourceChanged},
      {"the first file gone", 0, true, 100, qdv::WriteOutcome::SourceFailed},
  };
  for (const Case& c : cases) {
    for (unsigned workers : {1u, 8u}) {
      SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
      fixture::ScratchDirectory scratch;
      ScratchFiles files(scratch);
      qdv::ArchivePlan plan;
      for (std::uint32_t i = 0; i < 40; ++i) {
        std::string data = bytes_of(c.size, static_cast<int>(i));
        files.add(plan, data, i == c.faulty && !c.gone ? data.size() + 1 : data.size());
      }
      if (c.gone) files.remove(c.faulty);
      Written written = write_with(scratch, plan, files, workers);
      EXPECT_EQ(written.result.outcome, c.outcome);
      EXPECT_EQ(written.result.member, c.faulty);
      if (c.gone) {
        EXPECT_NE(written.result.host_error, 0);
      }
    }
  }
}
