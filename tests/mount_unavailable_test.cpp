// Builds without FUSE (Windows, the static cross builds) know the mount
// command and say that they have none, before touching anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/sample_archive.h"
#include "support/scratch_archive.h"

TEST(MountUnavailable, SaysSoWithStatusTwo) {
  fixture::ScratchArchive x(fixture::sample_archive());
  // A real, empty directory gives the command a valid mount point, so status 2 can't be blamed on
  // a missing one. The last check needs it too, since is_empty throws when the path does not
  // exist.
  std::filesystem::create_directory(x.scratch / "mnt");
  auto run = x.qdv({"mount", "ARCHIVE", "mnt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, fixture::as_printed(
                         "qdv: mount: not available in this build (it needs FUSE, on Linux)\n"));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(x.scratch / "mnt"));
}

TEST(MountUnavailable, TheListOfCommandsLeavesItOut) {
  fixture::ScratchArchive x(fixture::sample_archive());
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"help"}}) {
    SCOPED_TRACE(words[0]);
    auto run = x.qdv(words);
    EXPECT_EQ(run.status, 0);
    // Finding the line for list first proves that the commands were printed. Without it, empty
    // output would pass the search for "mount" below.
    EXPECT_NE(run.out.find(fixture::as_printed("\n  list ")), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("mount"), std::string::npos) << run.out;
  }
}
