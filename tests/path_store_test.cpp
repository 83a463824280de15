#include "edit/path_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Paths in the orders a walk, a list and a mix of both give them: each
// comes back byte for byte, whichever directory it shares with its
// neighbours, or none.
TEST(PathStore, GivesBackEveryPathAsItWasAdded) {
  const std::vector<std::vector<std::string>> cases = {
      {"tree/a/one", "tree/a/two", "tree/a/three", "tree/b/one", "tree/a/four"},
      {"plain", "", "/", "//", "/top", "tree/", "tree/dir/", "tree/dir/x"},
      {"dir\\sub\\file", "dir\\sub/file", "dir/sub\\file", "C:\\file", "C:file"},
      {"a/b", "a/bc", "a/b/c", "a/b", "ab/c", "a/", "a/b"},
  };
  for (const std::vector<std::string>& paths : cases) {
    PathStore store;
    for (const std::string& path : paths)
      store.add(path);
    ASSERT_EQ(store.size(), paths.size());
    std::string reused = "left over from another path, longer than any here";
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(store.at(i), paths[i]) << i;
      store.copy_to(i, &reused);
      EXPECT_EQ(reused, paths[i]) << i;
    }
  }
}

} // namespace
