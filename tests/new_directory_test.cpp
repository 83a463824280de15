// The library's directory made whole at its end, called as another program
// would call it: from several threads of one process at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host.h"
#include "qdv/host_types.h"
#include "qdv/new_directory.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

// A second start of the same directory while the first is being built, as
// two threads of one program make it, must leave the first's tree alone:
// the hidden name carries the process, which is the same for both.
TEST(NewDirectory, ASecondStartInTheSameProcessLeavesTheFirstsTreeAlone) {
  if (qdv::host_is_windows) GTEST_SKIP() << "Windows makes the named directory at once";
  fixture::ScratchDirectory scratch;
  std::string target = scratch / "fresh";
  qdv::NewDirectory first = qdv::begin_new_directory(target);
  ASSERT_EQ(first.host_error, 0);
  std::string hidden = scratch / first.hidden_name;
  fixture::write_file(hidden + "/MEMBER", "bytes of the first");

  qdv::NewDirectory second = qdv::begin_new_directory(target);
  EXPECT_TRUE(second.leftovers_removed.empty());
  if (second.host_error == 0) qdv::abandon_new_directory(second);
  EXPECT_EQ(fixture::read_file(hidden + "/MEMBER"), "bytes of the first");

  ASSERT_EQ(qdv::finish_new_directory(first), 0);
  EXPECT_EQ(fixture::read_file(target + "/MEMBER"), "bytes of the first");
  EXPECT_FALSE(fs::exists(hidden));

  // Once the first is in place, a later start finds a leftover of this
  // process's number again a killed run's.
  ASSERT_TRUE(fs::create_directory(hidden));
  fs::remove_all(target);
  qdv::NewDirectory later = qdv::begin_new_directory(target);
  ASSERT_EQ(later.host_error, 0);
  EXPECT_EQ(later.leftovers_removed.size(), 1u);
  qdv::abandon_new_directory(later);
}
