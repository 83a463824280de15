/*
 * Ties the sample archive kept on disk to the fixture builder's output, byte for byte, and checks
 * what the tool lists for it.
 */
#include <gtest/gtest.h>

#include "support/sample_archive.h"
#include "support/tool_run.h"

TEST(SampleArchive, KeptCopyIsWhatTheBuilderMakes) {
  EXPECT_EQ(fixture::read_file(SAMPLE_ARCHIVE_PATH),
            fixture::build_archive(fixture::sample_archive()))
      << "regenerate it with the make_sample target";
}

TEST(SampleArchive, ListsItsMembers) {
  // An archive path alone, with no option, asks for the listing.
  auto run = fixture::run_tool({SAMPLE_ARCHIVE_PATH});
  EXPECT_EQ(run.out,
            fixture::lines({"README.TXT", "TILES\\GRASS.STI", "TILES\\Water.sti",
                            "MAPS\\A1\\TOWN.DAT", "maps\\a1\\empty.dat", "SOUNDS\\Bell.WAV"}));
  EXPECT_EQ(run.status, 0);
}
