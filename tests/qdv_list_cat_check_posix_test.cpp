// qdv's standard output where only a POSIX host can arrange it: a device
// that refuses every write, and the archive itself opened for appending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace {

// Two names that fold alike: a finding for check, and bytes for cat.
const fixture::Archive two_members = {
    .members = {{.name = "A", .data = "first"}, {.name = "a", .data = "second"}}};

} // namespace

TEST(QdvOutput, AWriteThatFailsIsReported) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    int status; // 2 for help and version, 1 for a command's output
  };
  const Case cases[] = {
      {"--help", {"--help"}, 2},
      {"--version", {"--version"}, 2},
      {"help COMMAND", {"help", "list"}, 2},
      {"help", {"help"}, 2},
      {"a subcommand's --help", {"create", "--help"}, 2},
      {"list", {"list", "ARCHIVE"}, 1},
      {"list -l", {"list", "-l", "ARCHIVE"}, 1},
      {"list --json", {"list", "--json", "ARCHIVE"}, 1},
      {"check's findings", {"check", "ARCHIVE"}, 1},
      {"extract -v", {"extract", "-v", "-C", "work", "ARCHIVE"}, 1},
      {"cat", {"cat", "ARCHIVE", "a"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(two_members);
    auto run = x.qdv(c.words, {.stdout_path = "/dev/full"});
    EXPECT_EQ(run.err, "qdv: standard output: No space left on device\n");
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(QdvCat, NeverWritesIntoTheArchiveItReads) {
  const std::string bytes = fixture::build_archive(two_members);
  for (const char* output : {"a.qdv", "link.qdv"}) {
    SCOPED_TRACE(output);
    fixture::ScratchArchive x(bytes);
    // The same file under another name is the same file.
    ASSERT_EQ(link(x.archive_path.c_str(), (x.scratch / "link.qdv").c_str()), 0);
    auto run =
        x.qdv({"cat", "ARCHIVE", "A"}, {.stdout_path = x.scratch / output, .stdout_appends = true});
    EXPECT_EQ(run.err, "qdv: a.qdv: refused: standard output is the archive itself\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fixture::read_file(x.archive_path) == bytes);
  }
}
