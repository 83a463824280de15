// qdv update, delete and sum where only a POSIX host can arrange it: a full
// disk, the archive's mode, sha256sum checking an extracted tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// BIG is 1 << 20 = 1,048,576 bytes and is not named by the edits below, so an update or delete of
// SMALL still has to carry it over into the new archive.
fixture::Archive big_and_small() {
  return {.members = {{.name = "BIG", .data = std::string(1 << 20, 'b')},
                      {.name = "SMALL", .data = "s"}},
          .junk = true};
}

// Only the archive and the work directory stand beside it.
bool nothing_left_over(const fixture::ScratchArchive& x) {
  // Erasing a name that is absent does nothing, so this holds also when the archive or the work
  // directory is gone. Each caller therefore looks at the archive itself as well.
  auto all = x.beside();
  all.erase("a.qdv");
  all.erase("work");
  return all.empty();
}

} // namespace

TEST(QdvEditPosix, AFullDiskLeavesTheOldArchiveAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    fixture::ToolOptions tool;
  };
  // The limit, 64 << 10 = 65,536 bytes, is a sixteenth of BIG, so even a delete, whose result is
  // smaller than the old archive, fails while writing. It applies to the tool's run only; the
  // fixture writes the full archive without it.
  const Case cases[] = {
      {"update, at a file-size limit",
       {"update", "-C", "work", "ARCHIVE", "SMALL"},
       {.file_size_limit = 64 << 10}},
      {"delete, at a file-size limit",
       {"delete", "ARCHIVE", "SMALL"},
       {.file_size_limit = 64 << 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(big_and_small());
    fixture::write_file(x.work + "/SMALL", "new");
    std::string before = fixture::read_file(x.archive_path);
    auto run = x.qdv(c.words, c.tool);
    EXPECT_EQ(run.status, 2);
    // Only the start is compared, as the system's own reason follows the colon.
    EXPECT_NE(run.err.find("qdv: a.qdv: cannot write: "), std::string::npos) << run.err;
    EXPECT_TRUE(fixture::read_file(x.archive_path) == before);
    EXPECT_TRUE(nothing_left_over(x));
  }
}

TEST(QdvEditPosix, TheArchiveKeepsItsMode) {
  for (const char* command : {"update", "delete"}) {
    SCOPED_TRACE(command);
    fixture::ScratchArchive x(big_and_small());
    fixture::write_file(x.work + "/SMALL", "new");
    // 0640 is neither the 0644 that a umask of 022 commonly gives a new file nor the 0600 of a
    // mkstemp file, so a default mode would show.
    ASSERT_EQ(chmod(x.archive_path.c_str(), 0640), 0);
    std::vector<std::string> words = {command, "ARCHIVE", "SMALL"};
    // The tree goes in right after the command: update -C work ARCHIVE SMALL. Delete takes no
    // tree.
    if (std::string(command) == "update") words.insert(words.begin() + 1, {"-C", "work"});
    ASSERT_EQ(x.qdv(words).status, 0);
    struct stat facts {};
    ASSERT_EQ(stat(x.archive_path.c_str(), &facts), 0);
    // st_mode also holds the file type: 0100640 & 07777 = 0640.
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
  }
}

TEST(QdvEditPosix, TheArchiveKeepsItsOwnerAndGroup) {
  // Only root may give a file away; anyone else's edit leaves the archive
  // theirs, quietly.
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the archive to another user";
  struct Case {
    const char* what;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"update", {"update", "-C", "work", "ARCHIVE", "SMALL"}},
      {"delete", {"delete", "ARCHIVE", "SMALL"}},
      {"create over it", {"create", "-C", "work", "ARCHIVE", "SMALL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(big_and_small());
    fixture::write_file(x.work + "/SMALL", "new");
    ASSERT_EQ(chown(x.archive_path.c_str(), 1234, 5678), 0);
    // Set after the chown here too, for the same reason as in the edit. Group execute matters in
    // 02750: without it, Linux does not treat 02000 as set-group-ID on a chown and would leave the
    // bit alone.
    ASSERT_EQ(chmod(x.archive_path.c_str(), 02750), 0);
    auto run = x.qdv(c.words);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat facts {};
    ASSERT_EQ(stat(x.archive_path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_uid, 1234u);
    EXPECT_EQ(facts.st_gid, 5678u);
    // Given after the owner, whose change clears the set-group-ID bit.
    EXPECT_EQ(facts.st_mode & 07777, 02750u);
  }
}

TEST(QdvEditPosix, AnArchiveNamedThroughALinkIsEditedWhereTheLinkLeads) {
  for (const char* command : {"update", "delete"}) {
    SCOPED_TRACE(command);
    fixture::ScratchArchive x(big_and_small());
    fixture::write_file(x.work + "/SMALL", "new");
    ASSERT_EQ(chmod(x.archive_path.c_str(), 0640), 0);
    // The relative target is resolved from the link's own directory, so it leads to the archive
    // beside it.
    fs::create_symlink("a.qdv", x.scratch / "link.qdv");
    std::vector<std::string> words = {command, "link.qdv", "SMALL"};
    if (std::string(command) == "update") words.insert(words.begin() + 1, {"-C", "work"});
    ASSERT_EQ(x.qdv(words).status, 0);
    // A rename onto the link's name would put a regular file there and leave a.qdv as it was.
    EXPECT_TRUE(fs::is_symlink(x.scratch / "link.qdv"));
    // SMALL held "s" before. Reading it through a.qdv, not the link, shows that the target
    // changed; after a delete, cat has nothing to print.
    std::string expected = std::string(command) == "update" ? "new" : "";
    EXPECT_EQ(x.qdv({"cat", "a.qdv", "SMALL"}).out, expected);
    struct stat facts {};
    ASSERT_EQ(stat(x.archive_path.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
  }
}

TEST(QdvEditPosix, ADeleteThatMatchesNothingLeavesTheArchiveFileItself) {
  // Not a copy of the same bytes: the same file, untouched.
  fixture::ScratchArchive x(big_and_small());
  struct stat before {};
  ASSERT_EQ(stat(x.archive_path.c_str(), &before), 0);
  auto run = x.qdv({"delete", "ARCHIVE", "NOPE"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdv: a.qdv: NOPE: no member matches\n");
  struct stat after {};
  ASSERT_EQ(stat(x.archive_path.c_str(), &after), 0);
  // A new file renamed into place would have another inode, as the old one still exists while it
  // is written. The times below catch a rewrite in place, which keeps the inode.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(nothing_left_over(x));
}

TEST(QdvEditPosix, AFailureAfterTheArchiveTookItsNameIsSaidAsSuch) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  // The directory's sync, after the rename, fails: the new archive stands,
  // and the run says so with status 1, not as a run that changed nothing.
  fixture::ScratchArchive x(big_and_small());
  auto run = x.qdv({"delete", "ARCHIVE", "SMALL"}, {.fault = "fsync:2:fail"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qdv: a.qdv: written, but not made sure on the disk: Input/output error\n");
  // This run has no fault, and SMALL is gone from the list, so the new archive did take the name
  // despite status 1.
  EXPECT_EQ(x.qdv({"list", "ARCHIVE"}).out, "BIG\n");
  EXPECT_TRUE(nothing_left_over(x));
}

TEST(QdvEditPosix, Sha256sumChecksTheExtractedTreeAgainstTheSums) {
  fixture::ScratchArchive x(
      fixture::Archive{.members = {{.name = "DIR\\A", .data = "a"},
                                   {.name = "dir/b", .data = std::string(99999, 'b')},
                                   {.name = "TOP", .data = ""}}});
  auto sums = x.qdv({"sum", "ARCHIVE"});
  // Looked at before the status, so that a build without the library skips the test instead of
  // failing it.
  if (sums.err.find("not built") != std::string::npos) GTEST_SKIP() << "no SHA-256 library";
  ASSERT_EQ(sums.status, 0);
  ASSERT_EQ(x.qdv({"extract", "-C", "work", "ARCHIVE"}).status, 0);
  fixture::write_file(x.scratch / "sums.txt", sums.out);
  // The sums name members by tree path, such as DIR/A, so sha256sum has to run inside the tree.
  // The manifest stays one level up, outside it, and && makes a failed cd fail the whole command.
  std::string command = "cd '" + x.work + "' && sha256sum --quiet -c ../sums.txt";
  EXPECT_EQ(std::system(command.c_str()), 0);
}
