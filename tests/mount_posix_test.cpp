// qdv mount against qdv extract: the same tree, the same bytes, the same
// refusals, for every fixture; reads anywhere in a member, by two readers
// at once; attributes and ignore_case; an archive replaced or cut short while
// mounted; unmounting by signal. Every mount is taken down when its test
// ends, passed or failed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/mount_point.h"
#include "support/named_fixtures.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::fusermount_program;
using fixture::is_mount_point;
using fixture::Mount;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// Every fixture the suite has, hostile ones included, and the trees that
// only a stored tree can get wrong.
std::vector<fixture::NamedArchive> trees_to_compare() {
  std::vector<fixture::NamedArchive> all = fixture::all_named_archives();
  auto add = [&all](const char* name, const Archive& archive) {
    all.push_back({name, fixture::build_archive(archive)});
  };
  add("levels, case and the later of two members",
      {.members = {{.name = "README", .data = "first"},
                   {.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                   {.name = "maps\\a1\\empty.dat", .data = ""},
                   {.name = "a/b\\C.txt", .data = "slashes"},
                   {.name = "README", .data = "the later one"}}});
  add("a file where a level must go",
      {.members = {{.name = "A", .data = "file"}, {.name = "A\\B", .data = "under"}}});
  add("a file deeper where a level must go",
      {.members = {{.name = "D\\F", .data = "file"}, {.name = "D\\F\\G\\H", .data = "under"}}});
  add("a directory at a member's name",
      {.members = {{.name = "A\\B", .data = "under"}, {.name = "A", .data = "file"}}});
  add("hostile names beside safe ones", {.members = {{.name = "..\\..\\x", .data = "up"},
                                                     {.name = "\\x", .data = "root"},
                                                     {.name = "C:x", .data = "drive"},
                                                     {.name = "A\\\\B", .data = "empty level"},
                                                     {.name = "A\\.\\B", .data = "dot"},
                                                     {.name = "SAFE\\ONE", .data = "safe"}}});
  add("members past the end and into the table",
      {.members = {{.name = "D\\LONG", .data = "12345", .data_length = 100000},
                   {.name = "FAR", .data = "x", .data_offset = 0xFFFFFF00u}}});
  // The record's 256 bytes of name make one level of 256 bytes, which no
  // file system takes, and the longest that one does.
  add("file names of 255 and 256 bytes",
      {.members = {{.name = std::string(255, 'L'), .data = "longest"},
                   {.name = "D\\" + std::string(254, 'F'), .data = "deep"},
                   {.name = std::string(256, 'T'), .data = "too long"}}});
  Archive many;
  for (int i = 0; i < 3000; ++i)
    many.members.push_back({.name = "DIR\\member" + std::to_string(i), .data = std::to_string(i)});
  add("a directory too long for one listing", many);
  return all;
}

} // namespace

TEST(Mount, TheListOfCommandsShowsIt) {
  fixture::ScratchArchive x(fixture::Archive{});
  auto run = x.qdv({"--help"});
  EXPECT_NE(run.out.find("\n  mount "), std::string::npos) << run.out;
}

TEST(Mount, ShowsWhatExtractWritesForEveryFixture) {
  SKIP_WITHOUT_FUSE();
  for (const fixture::NamedArchive& named : trees_to_compare()) {
    SCOPED_TRACE(named.name);
    Mount x(named.bytes);
    // Extraction goes to `work` and the mount to `mnt`, so the two trees stand side by side.
    // Extraction provides the expected result, and nothing here has to be updated when a fixture
    // is added.
    auto extraction = x.qdv({"extract", "-C", "work", "ARCHIVE"});
    auto mounted = x.mount();
    EXPECT_EQ(mounted.err, extraction.err);
    EXPECT_EQ(mounted.status, extraction.status);
    // Status 2 means that the archive was refused as a whole, so nothing may be mounted. With
    // other statuses, failures included, the mount must be there and show the same tree that
    // extraction left.
    if (extraction.status == 2) {
      EXPECT_FALSE(is_mount_point(x.point));
      continue;
    }
    ASSERT_TRUE(is_mount_point(x.point));
    EXPECT_EQ(fixture::tree_contents(x.point), fixture::tree_contents(x.work));
  }
}

TEST(Mount, ReadsAnywhereGiveTheMembersBytes) {
  SKIP_WITHOUT_FUSE();
  // A fixed seed repeats the same bytes, offsets and sizes from run to run with the same standard
  // library, so a failing read can be reproduced.
  std::mt19937 random(20261219);
  // The odd 17 bytes make the member end inside a page. SMALL and AFTER lie around it, so that a
  // read with a wrong start or a missing limit would pick up bytes of a neighbour.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (char& byte : big)
    byte = static_cast<char>(random());
  Mount x({.members = {{.name = "SMALL", .data = "small"},
                       {.name = "D\\BIG", .data = big},
                       {.name = "AFTER", .data = "after"}}});
  ASSERT_EQ(x.mount().status, 0);
  int file = open(x.at("D/BIG").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  std::vector<char> buffer(2 * 1024 * 1024);
  // Both bounds are inclusive, so a read may start exactly at the end of the member or up to 100
  // bytes beyond it, where pread() must return 0.
  std::uniform_int_distribution<std::size_t> offset(0, big.size() + 100);
  std::uniform_int_distribution<std::size_t> size(1, buffer.size());
  for (int i = 0; i < 200; ++i) {
    std::size_t at = offset(random);
    std::size_t want = size(random);
    SCOPED_TRACE(std::to_string(want) + " bytes at " + std::to_string(at));
    ssize_t got = pread(file, buffer.data(), want, static_cast<off_t>(at));
    // substr() cuts the length at the end of the string, as a read does at the end of a file: 1000
    // bytes wanted at 3145740 of 3145745 give 5. It throws for a start beyond the end, hence the
    // check before it.
    std::string expected = at < big.size() ? big.substr(at, want) : "";
    ASSERT_EQ(got, static_cast<ssize_t>(expected.size()));
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print up to 2 MiB of binary data
    // on a failure.
    EXPECT_TRUE(std::string(buffer.data(), expected.size()) == expected);
  }
  close(file);
}

TEST(Mount, TwoReadersAtOnceEachGetTheirBytes) {
  SKIP_WITHOUT_FUSE();
  std::string first(8 * 1024 * 1024, 'a');
  std::string second(8 * 1024 * 1024, 'b');
  // Marks placed through both members tell blocks apart that would otherwise be equal runs of one
  // letter. The different shifts also keep the members distinct: at offset 8186 the first gets 1
  // and the second 3.
  for (std::size_t i = 0; i < first.size(); i += 4093) {
    first[i] = static_cast<char>(i >> 12);
    second[i] = static_cast<char>(i >> 11);
  }
  Mount x({.members = {{.name = "ONE", .data = first}, {.name = "TWO", .data = second}}});
  ASSERT_EQ(x.mount().status, 0);
  std::string read_one;
  std::string read_two;
  // Each thread fills a string of its own, and both are joined before the strings are read, so no
  // lock is needed.
  std::thread one([&] { read_one = fixture::read_file(x.at("ONE")); });
  std::thread two([&] { read_two = fixture::read_file(x.at("TWO")); });
  one.join();
  two.join();
  EXPECT_TRUE(read_one == first);
  EXPECT_TRUE(read_two == second);
}

// libfuse's own options pass through; max_read is one it wants told twice,
// or the mount ends as soon as it starts, after the command said it serves.
TEST(Mount, LibfusesOwnOptionsLeaveAMountThatServes) {
  SKIP_WITHOUT_FUSE();
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 + i / 251);
  for (const char* options : {"max_read=65536", "rw,max_read=65536", "noatime,max_read=131072"}) {
    SCOPED_TRACE(options);
    Mount x({.members = {{.name = "D\\BIG", .data = big}}});
    ASSERT_EQ(x.mount({"-o", options}).status, 0);
    EXPECT_TRUE(fixture::read_file(x.at("D/BIG")) == big);
    EXPECT_TRUE(is_mount_point(x.point));
  }
}

TEST(Mount, AttributesAreThoseOfAReadOnlyTreeOwnedByWhoMounted) {
  SKIP_WITHOUT_FUSE();
  Mount x(
      {.members = {{.name = "D\\E\\F.TXT", .data = "twelve bytes"}, {.name = "TOP", .data = ""}}});
  struct stat archive {};
  ASSERT_EQ(stat(x.archive_path.c_str(), &archive), 0);
  ASSERT_EQ(x.mount().status, 0);

  struct Case {
    const char* path;
    mode_t mode;
    off_t size;
    nlink_t links;
  };
  const Case cases[] = {
      {"", S_IFDIR | 0555, 0, 3},    {"D", S_IFDIR | 0555, 0, 3},
      {"D/E", S_IFDIR | 0555, 0, 2}, {"D/E/F.TXT", S_IFREG | 0444, 12, 1},
      {"TOP", S_IFREG | 0444, 0, 1},
  };
  std::map<ino_t, std::string> inodes;
  std::map<std::string, mode_t> modes;
  for (const Case& c : cases) {
    modes[c.path] = c.mode;
    SCOPED_TRACE(c.path);
    struct stat facts {};
    ASSERT_EQ(stat(x.at(c.path).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode, c.mode);
    EXPECT_EQ(facts.st_size, c.size);
    EXPECT_EQ(facts.st_nlink, c.links);
    EXPECT_EQ(facts.st_uid, getuid());
    EXPECT_EQ(facts.st_gid, getgid());
    EXPECT_EQ(facts.st_mtim.tv_sec, archive.st_mtim.tv_sec);
    EXPECT_TRUE(inodes.emplace(facts.st_ino, c.path).second) << "inode shared with another";
  }
  // A listing names each entry by the inode and the kind its attributes
  // give, as tools that walk by the listing alone rely on.
  for (const char* directory : {"", "D", "D/E"}) {
    DIR* listing = opendir(x.at(directory).c_str());
    ASSERT_NE(listing, nullptr) << directory;
    while (const dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = *directory == '\0' ? name : std::string(directory) + "/" + name;
      SCOPED_TRACE(path);
      ASSERT_EQ(inodes.count(entry->d_ino), 1u);
      EXPECT_EQ(inodes[entry->d_ino], path);
      EXPECT_EQ(entry->d_type, S_ISDIR(modes[path]) ? DT_DIR : DT_REG);
    }
    closedir(listing);
  }
  // Inode numbers are the same on the next mount of the same archive.
  x.unmount();
  ASSERT_EQ(x.mount().status, 0);
  for (const auto& [inode, path] : inodes) {
    struct stat facts {};
    ASSERT_EQ(stat(x.at(path).c_str(), &facts), 0);
    EXPECT_EQ(facts.st_ino, inode) << path;
  }

  struct statvfs system {};
  ASSERT_EQ(statvfs(x.point.c_str(), &system), 0);
  EXPECT_TRUE(system.f_flag & ST_RDONLY);
  EXPECT_EQ(system.f_namemax, 255u);
  EXPECT_EQ(system.f_files, 5u);

  // Nothing can be changed, not even by root.
  EXPECT_EQ(open(x.at("TOP").c_str(), O_WRONLY), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(mkdir(x.at("NEW").c_str(), 0777), -1);
  EXPECT_EQ(errno, EROFS);
  EXPECT_EQ(unlink(x.at("TOP").c_str()), -1);
  EXPECT_EQ(errno, EROFS);
}

TEST(Mount, IgnoreCaseFindsNamesAsTheGameComparesThem) {
  SKIP_WITHOUT_FUSE();
  // Two spellings of the same directories and two of one file name. Without folding they are
  // separate entries; with it the directories merge and the later README.TXT hides the earlier
  // one.
  const Archive archive = {.members = {{.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                                       {.name = "maps\\a1\\empty.dat", .data = ""},
                                       {.name = "Readme.Txt", .data = "first"},
                                       {.name = "README.TXT", .data = "later"}}};
  struct Case {
    const char* path;
    const char* exact;  // the contents without ignore_case, or nullptr: no such file
    const char* folded; // with it
  };
  // An empty string stands for an existing empty file and nullptr for no file, so the two must not
  // be interchanged.
  const Case cases[] = {
      {"MAPS/A1/TOWN.DAT", "town", "town"},
      {"maps/a1/town.dat", nullptr, "town"},
      {"Maps/A1/EMPTY.DAT", nullptr, ""},
      {"readme.txt", nullptr, "later"},
      {"README.TXT", "later", "later"},
      {"Readme.Txt", "first", "later"},
      // Only A to Z fold, as the game's own comparison.
      {"MAPS/A1/TOWN.DAT\xC3\xA9", nullptr, nullptr},
  };
  for (bool fold : {false, true}) {
    SCOPED_TRACE(fold ? "ignore_case" : "exact");
    Mount x(archive);
    ASSERT_EQ(
        x.mount(fold ? std::vector<std::string>{"-o", "ignore_case"} : std::vector<std::string>{})
            .status,
        0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      const char* expected = fold ? c.folded : c.exact;
      // Tested first because a null pointer must not reach the string comparison in the other
      // branch.
      if (expected == nullptr) {
        EXPECT_FALSE(fs::exists(x.at(c.path)));
      } else {
        EXPECT_EQ(fixture::read_file(x.at(c.path)), expected);
      }
    }
    // One directory of each folded name, listed under its first spelling.
    if (fold) {
      // The two entries are the merged MAPS directory and the merged README.TXT; without folding
      // the root would hold four.
      EXPECT_EQ(fixture::directory_contents(x.point).size(), 2u);
    }
  }
}

TEST(Mount, ArchiveReplacedWhileMountedStaysTheOldOne) {
  SKIP_WITHOUT_FUSE();
  Mount x({.members = {{.name = "A", .data = "old a"}, {.name = "B", .data = "old b"}}});
  ASSERT_EQ(x.mount().status, 0);
  // Just A is read before the replacement. B is first read afterwards, so its old contents cannot
  // come from an earlier read through the mount.
  EXPECT_EQ(fixture::read_file(x.at("A")), "old a");
  fs::create_directory(x.scratch / "new");
  fixture::write_file(x.scratch / "new/A", "a new and longer a");
  fixture::write_file(x.scratch / "new/B", "new b");
  // The new A is longer than the old one, so mixing an old size with new bytes, or the reverse,
  // would also be noticed.
  auto replaced = x.qdv({"create", "-C", "new", "ARCHIVE", "A", "B"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(fixture::tree_contents(x.point), (Contents{{"A", "old a"}, {"B", "old b"}}));
}

TEST(Mount, ArchiveCutShortWhileMountedGivesTheBytesStillThere) {
  SKIP_WITHOUT_FUSE();
  std::string last(256 * 1024, 'L');
  const std::uint64_t last_starts = 520 + 5 + 6;
  // Where the archive is cut in place, from the start of LAST, before
  // anything of it was read: in the middle of a read the kernel asks for,
  // and where one of its reads starts.
  for (std::uint64_t cut : {std::uint64_t{100000}, std::uint64_t{128 * 1024}}) {
    SCOPED_TRACE(cut);
    Mount x({.members = {{.name = "FIRST", .data = "first"},
                         {.name = "MIDDLE", .data = "middle"},
                         {.name = "LAST", .data = last},
                         {.name = "AFTER", .data = "after"}}});
    ASSERT_EQ(x.mount().status, 0);
    EXPECT_EQ(fixture::read_file(x.at("FIRST")), "first");
    ASSERT_EQ(truncate(x.archive_path.c_str(), static_cast<off_t>(last_starts + cut)), 0);

    int file = open(x.at("LAST").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    std::vector<char> buffer(last.size());
    std::size_t total = 0;
    ssize_t got = 0;
    while ((got = read(file, buffer.data() + total, buffer.size() - total)) > 0)
      total += static_cast<std::size_t>(got);
    close(file);
    // Every byte before the cut, and none after it.
    EXPECT_EQ(total, cut);
    EXPECT_EQ(std::string(buffer.data(), total), last.substr(0, total));
    // Nothing of AFTER is left: an error, never an empty file.
    file = open(x.at("AFTER").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    EXPECT_EQ(read(file, buffer.data(), buffer.size()), -1);
    EXPECT_EQ(errno, EIO);
    close(file);
    // The mount still serves what the file holds.
    EXPECT_EQ(fixture::read_file(x.at("MIDDLE")), "middle");
  }
}

TEST(Mount, ForegroundMountEndsCleanlyOnEachSignal) {
  SKIP_WITHOUT_FUSE();
  // The expected statuses are 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. With -f the
  // command stays in the foreground, so its own end can be observed.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Mount x({.members = {{.name = "README", .data = "served"}}});
    // The signal goes as soon as the file can be seen through the mount.
    auto run = x.qdv({"mount", "-f", "ARCHIVE", "mnt"},
                     {.interrupt_when_exists = x.at("README"), .interrupt_signal = signal_number});
    // Taken down, then ended by the signal as any interrupted qdv command.
    EXPECT_EQ(run.status, 128 + signal_number);
    EXPECT_EQ(run.err, "");
    // Checked while `x` is alive, because its destructor would unmount and hide a mount that was
    // left behind.
    EXPECT_FALSE(is_mount_point(x.point));
    EXPECT_TRUE(fs::is_empty(x.point));
  }
}

TEST(Mount, AnInterruptWhileTheIndexIsBuiltEndsTheCommandWithNoMount) {
  SKIP_WITHOUT_FUSE();
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build has no fault injector";
  Archive many;
  for (int i = 0; i < 4000; ++i)
    many.members.push_back({.name = "DIR\\member" + std::to_string(i), .data = "m"});
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    Mount x(many);
    // The archive's first read is its header, the next its table's first
    // block of records: the signal comes with the second, and a read of
    // the third, which an index built on to its end would make, fails.
    auto run =
        x.mount({}, {.fault = "pread:3:signal:" + std::to_string(signal_number) + ",pread:4:fail"});
    EXPECT_EQ(run.status, 128 + signal_number);
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(is_mount_point(x.point));
  }
}

TEST(Mount, UnmountTakesTheMountDown) {
  SKIP_WITHOUT_FUSE();
  Mount x({.members = {{.name = "README", .data = "served"}}});
  ASSERT_EQ(x.mount().status, 0);
  EXPECT_EQ(fixture::read_file(x.at("README")), "served");
  // Without -z, unlike the fixture's own unmount, so the command would fail if something still
  // held the mount busy.
  auto run = fixture::run_tool({"-u", x.point}, {.program = fusermount_program()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(is_mount_point(x.point));
  // And the same point takes the next mount.
  EXPECT_EQ(x.mount().status, 0);
  EXPECT_EQ(fixture::read_file(x.at("README")), "served");
}

TEST(Mount, RefusesWhatCannotBeMountedBeforeMounting) {
  SKIP_WITHOUT_FUSE();
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::string err;
  };
  // The mount point "." is the directory that holds the archive and `mnt`, so it is not empty.
  // Paths appear in the messages as they were given, with ARCHIVE replaced by a.qdv.
  const Case cases[] = {
      {"a mount point with files in it",
       {"mount", "ARCHIVE", "."},
       "qdv: .: not an empty directory\n"},
      {"a mount point that is a file",
       {"mount", "ARCHIVE", "ARCHIVE"},
       "qdv: a.qdv: Not a directory\n"},
      {"no mount point",
       {"mount", "ARCHIVE", "missing"},
       "qdv: missing: No such file or directory\n"},
      {"no archive",
       {"mount", "missing.qdv", "mnt"},
       "qdv: missing.qdv: No such file or directory\n"},
      {"a directory for an archive", {"mount", "mnt", "mnt"}, "qdv: mnt: not a plain file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mount x({.members = {{.name = "A", .data = "a"}}});
    auto run = x.qdv(c.words);
    // The same status that the comparison with extract takes to mean that nothing was mounted.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(is_mount_point(x.point));
  }
}
