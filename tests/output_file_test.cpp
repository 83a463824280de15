// The library's rules for the file a member goes to, called as another
// program would call them: what it is told to keep, it keeps.
#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"
#include "qdv/output_file.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

TEST(OutputFile, AnExistingFileToldToBeKeptIsRefusedAndLeftWhole) {
  fixture::ScratchDirectory scratch;
  fixture::write_file(scratch / "TAKEN", "the file before");
  qdv::Directory directory;
  ASSERT_EQ(qdv::platform::open_directory(scratch.path().c_str(), &directory), 0);
  qdv::OutputOptions keep;
  keep.keep_existing = true;

  qdv::OutputFile taken = qdv::create_output_file_in(directory, "TAKEN", {}, keep);
  EXPECT_EQ(taken.refusal, qdv::Refusal::Exists);
  EXPECT_EQ(fixture::read_file(scratch / "TAKEN"), "the file before");
  EXPECT_EQ(qdv::judge_standing_file(directory, "TAKEN", {}, keep).refusal, qdv::Refusal::Exists);

  // A free name is made as ever; without the option, the file is emptied.
  qdv::OutputFile free = qdv::create_output_file_in(directory, "FREE", {}, keep);
  ASSERT_EQ(free.refusal, qdv::Refusal::None);
  EXPECT_EQ(qdv::platform::close_file(free.file), 0);
  EXPECT_TRUE(qdv::judge_standing_file(directory, "NONE", {}, keep).free);
  qdv::OutputFile replaced = qdv::create_output_file_in(directory, "TAKEN", {}, {});
  ASSERT_EQ(replaced.refusal, qdv::Refusal::None);
  EXPECT_EQ(qdv::platform::close_file(replaced.file), 0);
  EXPECT_EQ(fixture::read_file(scratch / "TAKEN"), "");
}
