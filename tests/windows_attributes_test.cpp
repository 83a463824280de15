// A file's Windows attributes: a read-only file is never written over or
// replaced, and an archive rewritten keeps the attributes it had.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace {

// Sets attribute bits on scratch files, runs the programs against them, then checks the exit
// status, the messages, the bytes left on disk and the attributes. The refusal tests compare
// content and the read-only bit, so a run that fails after doing damage is caught too. Each test
// clears the attributes it added once its checks are over.
DWORD attributes_of(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// The new bits are joined to those the file already has, so nothing set before is lost. A failed
// assertion here leaves only this helper, and the calling test goes on.
void add_attributes(const std::string& path, DWORD added) {
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes_of(path) | added));
}

// Taken away again, so that the scratch directory can be removed.
void clear_attributes(const std::string& path) {
  // FILE_ATTRIBUTE_NORMAL is valid only by itself, so setting it drops read-only, hidden and
  // system together.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

const fixture::Archive two = {
    .members = {{.name = "README.TXT", .data = "new"}, {.name = "OTHER.TXT", .data = "other"}}};

} // namespace

TEST(WindowsAttributes, AReadOnlyFileIsNotWrittenOverByEitherProgram) {
  struct Case {
    const char* what;
    bool qdv;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"qdvextract -all", false, {"-all"}},
      {"qdvextract -n", false, {"-n", "README"}},
      {"qdv extract", true, {"extract", "-C", "work", "ARCHIVE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(two);
    std::string kept = x.work + "\\README.TXT";
    fixture::write_file(kept, "mine");
    add_attributes(kept, FILE_ATTRIBUTE_READONLY);
    auto run = c.qdv ? x.qdv(c.words) : x.run(c.words);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::string said = run.out + run.err;
    EXPECT_NE(said.find("README.TXT"), std::string::npos) << said;
    EXPECT_EQ(fixture::read_file(kept), "mine");
    // Still read-only afterwards: the program did not lift the bit to get at the file.
    EXPECT_NE(attributes_of(kept) & FILE_ATTRIBUTE_READONLY, 0u);
    clear_attributes(kept);
  }
}

TEST(WindowsAttributes, AReadOnlyArchiveIsNotRewrittenAndARewrittenOneKeepsItsAttributes) {
  fixture::ScratchArchive x(two);
  std::string before = fixture::read_file(x.archive_path);
  add_attributes(x.archive_path, FILE_ATTRIBUTE_READONLY);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"delete", "ARCHIVE", "OTHER.TXT"},
        std::vector<std::string>{"update", "-C", "work", "ARCHIVE", "NEW"}}) {
    SCOPED_TRACE(words[0]);
    fixture::write_file(x.work + "\\NEW", "n");
    auto run = x.qdv(words);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("a.qdv"), std::string::npos) << run.err;
    // Compared inside EXPECT_TRUE so that a failure does not print two binary archives.
    EXPECT_TRUE(fixture::read_file(x.archive_path) == before);
    EXPECT_NE(attributes_of(x.archive_path) & FILE_ATTRIBUTE_READONLY, 0u);
    // Nothing left beside it: the archive, and the folder extraction uses.
    EXPECT_EQ(x.beside().size(), 2u);
  }
  clear_attributes(x.archive_path);

  add_attributes(x.archive_path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  auto deleted = x.qdv({"delete", "ARCHIVE", "OTHER.TXT"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  // Proof that the archive really was rewritten; an untouched file would keep its attributes and
  // pass the checks below for nothing.
  EXPECT_FALSE(fixture::read_file(x.archive_path) == before);
  DWORD now = attributes_of(x.archive_path);
  EXPECT_NE(now & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(now & FILE_ATTRIBUTE_SYSTEM, 0u);
  clear_attributes(x.archive_path);
}
