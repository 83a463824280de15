// qdv mount -o rw against a plain directory: the same operations leave the
// same tree, and the archive written back is the one `create --like` makes
// of it; names the format cannot hold get a file system's errno; a killed
// mount, at any step of the rewrite, loses no edit; an archive replaced
// while mounted is never written over; two writers at once. And several
// archives mounted in load order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/fault_injection.h"
#include "support/mount_point.h"
#include "support/named_fixtures.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::is_mount_point;
using fixture::Mount;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// Waits for a mount to serve, with a bound far past any real wait.
bool serves(const std::string& point) {
  // 6000 tries 10 ms apart make at least a minute. A mount that never comes up thus gives false
  // after that time and the test fails, where an endless wait would hang the whole run.
  for (int i = 0; i < 6000; ++i) {
    if (is_mount_point(point)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A mount served in the foreground, so that its end, rewrite and all, is
// the end of the process.
class Served {
public:
  // Runs the tool with -f on a thread of its own and returns once the mount serves or the wait for
  // it runs out; callers must ask up() before they touch the mount point. The thread keeps a
  // reference to the Mount and a pointer to this object, so the Mount has to outlive it.
  Served(const Mount& x, std::vector<std::string> options, fixture::ToolOptions tool = {}) {
    std::vector<std::string> words = {"mount", "-f"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"ARCHIVE", "mnt"});
    // Started in the body, when the members are all initialised: thread_ is declared before run_,
    // which the thread assigns. The words and tool options are copied into the thread, since the
    // constructor's own are gone when it returns.
    thread_ = std::thread([&x, words, tool, this] { run_ = x.qdv(words, tool); });
    point_ = x.point;
    up_ = serves(point_);
  }
  // Covers a test that leaves early at a failed ASSERT: destroying a std::thread that is still
  // joinable ends the whole program. After finish() the thread is no longer joinable, so nothing
  // is done twice.
  ~Served() {
    if (thread_.joinable()) finish();
  }
  bool up() const { return up_; }
  // Unmounts (lazily: a server stopped at a fault still lets go) and waits
  // for the process to end.
  fixture::ToolRun finish() {
    // A server that has already ended may have left no mount point, and then there is nothing to
    // let go of; the join below still collects its result.
    if (is_mount_point(point_))
      fixture::run_tool({"-u", "-z", point_}, {.program = fixture::fusermount_program()});
    // run_ is written by the thread, so it may be read only after the join. A second finish() on
    // the same object would throw here, as the thread is joined already.
    thread_.join();
    return run_;
  }

private:
  std::thread thread_;
  fixture::ToolRun run_;
  std::string point_;
  bool up_ = false;
};

// The files of a tree, without its directories: what an archive can hold.
Contents files_of(const Contents& tree) {
  // Directories are told by the bytes "<dir>" that tree_contents gives them, so no test file may
  // hold just those bytes. An empty directory leaves no trace in the result.
  Contents files;
  for (const auto& [path, bytes] : tree)
    if (bytes != "<dir>") files[path] = bytes;
  return files;
}

// The names a listing printed, one a line, with `/` between their levels.
std::vector<std::string> listed_paths(const std::string& listing) {
  // Turns a line MAPS\A1\TOWN.DAT into MAPS/A1/TOWN.DAT, so that it compares with the paths of a
  // tree. An empty listing gives no paths. Every line has to end in a newline, the last one too,
  // for the scan to move past it.
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    std::string name = listing.substr(start, end - start);
    for (char& c : name)
      if (c == '\\') c = '/';
    paths.push_back(name);
    start = end + 1;
  }
  return paths;
}

Contents extracted(const Mount& x, const std::string& archive, const std::string& into) {
  // Tests extract into the same directory again and again, so it is emptied first: a file left
  // from an earlier round would pass for one of the archive's. The tool's status is not looked at
  // here; an extraction that fails shows as contents that differ.
  fs::remove_all(x.scratch / into);
  fs::create_directory(x.scratch / into);
  x.qdv({"extract", "-C", into, archive});
  return fixture::tree_contents(x.scratch / into);
}

// The operations below count on these names and lengths: the append to BELL.WAV writes at offset
// 4, the length of "ring", and the write into TOWN.DAT at offset 1 makes "tOWn" of "town".
const Archive edited_archive = {.members = {{.name = "README.TXT", .data = "read me"},
                                            {.name = "MAPS\\A1\\TOWN.DAT", .data = "town"},
                                            {.name = "MAPS\\A1\\FARM.DAT", .data = "farm"},
                                            {.name = "TILES\\GRASS.STI", .data = "grass"},
                                            {.name = "TILES\\WATER.STI", .data = "water"},
                                            {.name = "SOUNDS\\BELL.WAV", .data = "ring"}},
                                .junk = true};

// Writes all the bytes in one pwrite at the given offset. The file must exist already unless the
// flags hold O_CREAT, and with O_EXCL it must not. A failed ASSERT leaves only this function, so
// the caller carries on with the test marked failed.
void write_at(const std::string& path, const std::string& bytes, off_t at, int flags) {
  int file = open(path.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(file, 0) << path << ": " << strerror(errno);
  ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  // Checked because a FUSE file system can report a failure as late as the close.
  ASSERT_EQ(close(file), 0);
}

// What programs do to files, each on a tree rooted at the path given.
struct Operation {
  const char* what;
  std::function<void(const std::string&)> run;
};

// The order matters, as each operation works on the tree the earlier ones left. WATER.STI moves
// into MODS only after MODS is made; TILES can be removed only once WATER.STI has moved out and
// GRASS.STI is unlinked; the copy goes to WORLD, which is MAPS until its rename; and that copy is
// what replaces BELL.WAV at the end.
const Operation operations[] = {
    {"overwrite a member",
     [](const std::string& root) {
       write_at(root + "/README.TXT", "rewritten whole", 0, O_TRUNC);
     }},
    {"write into the middle",
     [](const std::string& root) { write_at(root + "/MAPS/A1/TOWN.DAT", "OW", 1, 0); }},
    {"write past the end, leaving a hole",
     [](const std::string& root) { write_at(root + "/TILES/GRASS.STI", "far", 20, 0); }},
    {"append", [](const std::string& root) { write_at(root + "/SOUNDS/BELL.WAV", "!", 4, 0); }},
    {"truncate shorter",
     [](const std::string& root) {
       ASSERT_EQ(truncate((root + "/TILES/WATER.STI").c_str(), 2), 0);
     }},
    {"truncate longer",
     [](const std::string& root) {
       // FARM.DAT grows from 4 bytes to 9, and the five new ones must read as zeros, as they do in
       // the plain directory.
       ASSERT_EQ(truncate((root + "/MAPS/A1/FARM.DAT").c_str(), 9), 0);
     }},
    {"create a file in a new directory",
     [](const std::string& root) {
       ASSERT_EQ(mkdir((root + "/MODS").c_str(), 0755), 0);
       write_at(root + "/MODS/NEW.DAT", "brand new", 0, O_CREAT | O_EXCL);
     }},
    {"rename a file across levels",
     [](const std::string& root) {
       ASSERT_EQ(rename((root + "/TILES/WATER.STI").c_str(), (root + "/MODS/WATER.STI").c_str()),
                 0);
     }},
    {"save as an editor does: a new file renamed over the old",
     [](const std::string& root) {
       // Leaves a name in the tree for a moment that the rename then takes away; the written
       // archive must hold TOWN.DAT alone, with the new bytes.
       write_at(root + "/MAPS/A1/.TOWN.swp", "saved town", 0, O_CREAT | O_EXCL);
       ASSERT_EQ(
           rename((root + "/MAPS/A1/.TOWN.swp").c_str(), (root + "/MAPS/A1/TOWN.DAT").c_str()), 0);
     }},
    {"rename a directory",
     [](const std::string& root) {
       // MAPS is stored only as part of its members' names, so this one rename changes the stored
       // name of every file below it.
       ASSERT_EQ(rename((root + "/MAPS").c_str(), (root + "/WORLD").c_str()), 0);
     }},
    {"remove a file",
     [](const std::string& root) { ASSERT_EQ(unlink((root + "/TILES/GRASS.STI").c_str()), 0); }},
    {"remove an emptied directory",
     [](const std::string& root) { ASSERT_EQ(rmdir((root + "/TILES").c_str()), 0); }},
    {"copy a file",
     [](const std::string& root) {
       fs::copy_file(root + "/README.TXT", root + "/WORLD/README.COPY");
     }},
    {"a directory made and left empty",
     [](const std::string& root) { ASSERT_EQ(mkdir((root + "/EMPTY").c_str(), 0755), 0); }},
    {"rename over a file in another directory",
     [](const std::string& root) {
       ASSERT_EQ(rename((root + "/WORLD/README.COPY").c_str(), (root + "/SOUNDS/BELL.WAV").c_str()),
                 0);
     }},
};

} // namespace

// The plain directory is the model: it starts as an extraction of the archive, gets the same
// operations as the mount, and is compared after each. After the unmount it serves twice more, as
// the tree the archive must hold and as the source from which create --like builds the expected
// bytes.
TEST(EditMount, FileOperationsLeaveWhatTheyLeaveInAPlainDirectory) {
  SKIP_WITHOUT_FUSE();
  Mount x(edited_archive);
  // Copied before the mount, since the archive itself is replaced on unmount. The copy shows that
  // nothing is written while the mount serves, and is later what --like takes its details from.
  fs::copy_file(x.archive_path, x.scratch / "original.qdv");
  std::string plain = x.scratch / "plain";
  fs::create_directory(plain);
  ASSERT_EQ(x.qdv({"extract", "-C", "plain", "ARCHIVE"}).status, 0);
  {
    Served served(x, {"-o", "rw"});
    ASSERT_TRUE(served.up());
    EXPECT_EQ(fixture::tree_contents(x.point), fixture::tree_contents(plain));
    for (const Operation& operation : operations) {
      SCOPED_TRACE(operation.what);
      operation.run(plain);
      operation.run(x.point);
      // An ASSERT, as later operations build on this tree and would only add failures that come
      // from the first one.
      ASSERT_EQ(fixture::tree_contents(x.point), fixture::tree_contents(plain));
    }
    // Staged beside the archive until unmounted.
    EXPECT_TRUE(fs::is_directory(x.scratch / ".a.qdv-rw"));
    EXPECT_EQ(fixture::read_file(x.archive_path), fixture::read_file(x.scratch / "original.qdv"));
    auto run = served.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_FALSE(fs::exists(x.scratch / ".a.qdv-rw"));
  // Both sides go through files_of because the format stores files only: EMPTY is in the plain
  // tree but can have no member in the archive.
  EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), files_of(fixture::tree_contents(plain)));

  // Byte for byte what create --like writes of the tree, members in the
  // same order: the header's and the same-named records' uninterpreted
  // bytes and stored names kept.
  auto listed = x.qdv({"list", "ARCHIVE"});
  ASSERT_EQ(listed.status, 0);
  std::vector<std::string> words = {"create", "--like", "original.qdv",
                                    "-C",     "plain",  "expected.qdv"};
  // The order is taken from the written archive, so the comparison below settles the bytes but not
  // which order the mount chose.
  for (const std::string& path : listed_paths(listed.out))
    words.push_back(path);
  auto created = x.qdv(words);
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_TRUE(fixture::read_file(x.archive_path) == fixture::read_file(x.scratch / "expected.qdv"));
}

TEST(EditMount, UnchangedArchiveIsLeftAsItWas) {
  SKIP_WITHOUT_FUSE();
  Mount x(edited_archive);
  struct stat before {};
  ASSERT_EQ(stat(x.archive_path.c_str(), &before), 0);
  {
    Served served(x, {"-o", "rw"});
    ASSERT_TRUE(served.up());
    EXPECT_EQ(fixture::read_file(x.at("README.TXT")), "read me");
    EXPECT_EQ(served.finish().status, 0);
  }
  struct stat after {};
  ASSERT_EQ(stat(x.archive_path.c_str(), &after), 0);
  // A rewrite puts a new file in the archive's place by a rename, which would give the path
  // another inode. The same inode therefore shows that no rewrite was made, which equal bytes
  // alone could not.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(x.scratch / ".a.qdv-rw"));
}

TEST(EditMount, NamesAndSizesTheFormatCannotHoldGetTheErrnoOfAFileSystem) {
  SKIP_WITHOUT_FUSE();
  // The deep name is 3 + 1 + 240 + 1 + 4 = 249 bytes as stored, within the limit of 255. A file of
  // 20 letters beside it would need 265, and renaming DIR to 20 letters makes it 266, though each
  // level alone is short enough.
  Mount x({.members = {{.name = "Readme.txt", .data = "read me"},
                       {.name = "DIR\\" + std::string(240, 'd') + "\\FILE", .data = "deep"},
                       {.name = "SHORT\\X", .data = "x"}}});
  Served served(x, {"-o", "rw"});
  ASSERT_TRUE(served.up());
  std::string deep = x.at("DIR/" + std::string(240, 'd'));
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  };
  // Gives back a call to be made later, with its own copy of the path. The call returns the
  // descriptor, so a file made against expectation gives 0 or more and fails the check for -1; it
  // is closed first, so as not to stay open.
  auto create = [](const std::string& path) {
    return [path] {
      int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (file >= 0) close(file);
      return file;
    };
  };
  const Case cases[] = {
      {"a name folding like another", create(x.at("README.TXT")), EEXIST},
      {"a directory folding like a file", [&] { return mkdir(x.at("readme.TXT").c_str(), 0755); },
       EEXIST},
      {"a backslash in a level", create(x.at("back\\slash")), EINVAL},
      {"a name of 256 bytes", create(x.at(std::string(256, 'n'))), ENAMETOOLONG},
      {"a stored name past 255 bytes", create(deep + "/" + std::string(20, 'f')), ENAMETOOLONG},
      {"a rename that makes a stored name too long",
       [&] { return rename(x.at("SHORT/X").c_str(), (deep + "/" + std::string(20, 'x')).c_str()); },
       ENAMETOOLONG},
      {"a directory renamed where its files' names grow too long",
       [&] { return rename(x.at("DIR").c_str(), x.at(std::string(20, 'D')).c_str()); },
       ENAMETOOLONG},
      {"a symbolic link", [&] { return symlink("Readme.txt", x.at("LINK").c_str()); }, EPERM},
      {"a hard link", [&] { return link(x.at("Readme.txt").c_str(), x.at("HARD").c_str()); },
       EPERM},
      {"a write past 4 GiB of offsets",
       [&] {
         int file = open(x.at("SHORT/X").c_str(), O_WRONLY);
         int result = static_cast<int>(pwrite(file, "x", 1, off_t{1} << 32));
         // Kept over the close, which may set errno itself; the table's loop reads errno only
         // after the call has returned.
         int error = errno;
         close(file);
         errno = error;
         return result;
       },
       EFBIG},
      {"a truncate past 4 GiB",
       [&] { return truncate(x.at("Readme.txt").c_str(), off_t{5} << 30); }, EFBIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared so that an error left by the row before cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, c.error) << strerror(errno);
  }
  auto run = served.finish();
  EXPECT_EQ(run.status, 0) << run.err;
  // Nothing refused was written, and nothing else lost.
  EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")),
            (Contents{{"Readme.txt", "read me"},
                      {"DIR/" + std::string(240, 'd') + "/FILE", "deep"},
                      {"SHORT/X", "x"}}));
}

TEST(EditMount, AKilledMountsEditsWaitForTheNextMountToRecoverOrDiscard) {
  SKIP_WITHOUT_FUSE();
  const Contents original = {{"A", "a"}, {"D/B", "b"}};
  const Contents edited = {{"A", "a, edited"}, {"D/C", "new"}};
  // Both ways on start from the same killed mount, each with a fresh archive, since recovering or
  // discarding uses up the staged changes.
  for (const char* next : {"recover", "discard"}) {
    SCOPED_TRACE(next);
    Mount x({.members = {{.name = "A", .data = "a"}, {.name = "D\\B", .data = "b"}}});
    {
      // Killed outright when it syncs a file for a program (its first sync
      // is of the staging directory's own record).
      Served served(x, {"-o", "rw"}, fixture::killed_at("fsync:2:stop"));
      ASSERT_TRUE(served.up());
      // Written at offset 1, after the member's single byte, so "a" becomes "a, edited". With the
      // new file and the removal, the journal has three kinds of change to bring back.
      write_at(x.at("A"), ", edited", 1, 0);
      write_at(x.at("D/C"), "new", 0, O_CREAT | O_EXCL);
      ASSERT_EQ(unlink(x.at("D/B").c_str()), 0);
      int file = open(x.at("A").c_str(), O_RDONLY);
      ASSERT_GE(file, 0);
      // This is what makes the server sync a second time and so be killed. Its result is not
      // checked, as the server dies before it can answer.
      fsync(file);
      close(file);
      // A process ended by a signal is reported as 128 plus the signal's number, as shells do it.
      EXPECT_EQ(served.finish().status, 128 + SIGKILL);
    }
    EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), original);

    // Without a word on what to do with the waiting changes the mount must refuse: going on would
    // either drop them or take them in unasked.
    auto refused = x.mount({"-o", "rw"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "qdv: .a.qdv-rw: changes of a mount that was killed wait here: mount "
                           "with -o recover to take them in, or -o discard to remove them\n");
    EXPECT_FALSE(is_mount_point(x.point));

    Served served(x, {"-o", std::string("rw,") + next});
    ASSERT_TRUE(served.up());
    Contents expected = std::string(next) == "recover" ? edited : original;
    EXPECT_EQ(files_of(fixture::tree_contents(x.point)), expected);
    EXPECT_EQ(served.finish().status, 0);
    EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), expected);
    EXPECT_FALSE(fs::exists(x.scratch / ".a.qdv-rw"));
  }
}

namespace {

// One step as the mount journals it: its length, the step, a staging
// file's number, and two paths each after its length.
std::string journal_step(std::uint8_t step, std::uint32_t staged, const std::string& path,
                         const std::string& second = "") {
  // Numbers are stored low byte first. For step 2, staging file 0 and the path "F" the body is 1 +
  // 4 + 2 + 1 + 2 = 10 bytes, the last two being the length of the empty second path. The record
  // is 14 bytes, as the leading length counts the body and not itself. Paths must stay under 65536
  // bytes to fit their two length bytes.
  std::string body(1, static_cast<char>(step));
  for (int i = 0; i < 4; ++i)
    body += static_cast<char>(staged >> (8 * i));
  for (const std::string* text : {&path, &second}) {
    body += static_cast<char>(text->size());
    body += static_cast<char>(text->size() >> 8);
    body += *text;
  }
  std::string record;
  for (int i = 0; i < 4; ++i)
    record += static_cast<char>(body.size() >> (8 * i));
  return record + body;
}

} // namespace

// A killed mount's journal that no mount could have written (a file as
// the directory of a step, two files staged in one staging file, which
// would share their bytes) is refused on recovery: it takes nothing in,
// and the archive stays as it was.
TEST(EditMount, AJournalNoMountCouldHaveWrittenIsNotRecovered) {
  SKIP_WITHOUT_FUSE();
  const Contents original = {{"A", "a"}, {"D/B", "b"}};
  struct Case {
    const char* what;
    std::string step;
  };
  // Each step is well formed, so only its sense can be refused: A is a file in this archive and
  // cannot hold SUB, F or D. The last two rows join two records, each with its own length in
  // front, and only the second of them clashes with the first.
  const Case cases[] = {
      {"a directory made in a file", journal_step(1, 0xffffffff, "A/SUB")},
      {"a file made in a file", journal_step(2, 0, "A/F")},
      {"a directory moved into a file", journal_step(5, 0xffffffff, "D", "A/D")},
      {"two files made in one staging file", journal_step(2, 0, "F") + journal_step(2, 0, "G")},
      {"a member staged in a new file's staging file",
       journal_step(2, 0, "F") + journal_step(3, 0, "A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mount x({.members = {{.name = "A", .data = "a"}, {.name = "D\\B", .data = "b"}}});
    {
      Served served(x, {"-o", "rw"}, fixture::killed_at("fsync:2:stop"));
      ASSERT_TRUE(served.up());
      int file = open(x.at("A").c_str(), O_RDONLY);
      ASSERT_GE(file, 0);
      // No edit is made before the kill, so the only changes waiting for recovery are those the
      // test appends.
      fsync(file);
      close(file);
      EXPECT_EQ(served.finish().status, 128 + SIGKILL);
    }
    std::string staging = x.scratch / ".a.qdv-rw";
    // Staging file 0 has to be there, or the steps that name it could be refused just for want of
    // it.
    fixture::write_file(staging + "/0", "staged");
    std::string journal = fixture::read_file(staging + "/journal");
    // Added behind what the mount itself wrote, so that the start of the journal stays as a real
    // mount leaves it.
    fixture::write_file(staging + "/journal", journal + c.step);
    auto recovered = x.mount({"-o", "rw,recover"});
    EXPECT_EQ(recovered.status, 2);
    EXPECT_EQ(recovered.err, "qdv: .a.qdv-rw: the changes staged here do not fit the archive; "
                             "mount with -o discard to remove them\n");
    // The status check above does not stop the test, so a mount that came up after all is taken
    // down before the archive is read.
    x.unmount();
    EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), original);
  }
}

// A change the journal cannot take (the disk full, or failing) is not
// made: the program gets the journal's errno and the tree stays as it was,
// so that a kill then replays nothing the program was told had failed.
TEST(EditMount, AChangeTheJournalCannotTakeFailsWithItsErrnoAndIsNotMade) {
  SKIP_WITHOUT_FUSE();
  SKIP_WITHOUT_FAULT_INJECTION();
  const Contents original = {{"A", "a"}, {"D/B", "b"}};
  struct Case {
    std::string rule;
    int error;
  };
  // The fault has to last, as several changes are tried on the one mount and each must fail with
  // the same errno.
  const Case cases[] = {
      {"copy@journal:1+:fail:" + std::to_string(ENOSPC), ENOSPC},
      {"copy@journal:1+:fail:" + std::to_string(EIO), EIO},
      {"copy@journal:1+:half", ENOSPC}, // a step cut short is taken back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Mount x({.members = {{.name = "A", .data = "a"}, {.name = "D\\B", .data = "b"}}});
    Served served(x, {"-o", "rw"}, fixture::with_fault(c.rule));
    ASSERT_TRUE(served.up());
    errno = 0;
    EXPECT_EQ(mkdir(x.at("NEW").c_str(), 0755), -1);
    EXPECT_EQ(errno, c.error) << "mkdir";
    errno = 0;
    EXPECT_EQ(rename(x.at("A").c_str(), x.at("D/A").c_str()), -1);
    EXPECT_EQ(errno, c.error) << "rename";
    errno = 0;
    EXPECT_EQ(unlink(x.at("D/B").c_str()), -1);
    EXPECT_EQ(errno, c.error) << "unlink";
    errno = 0;
    EXPECT_EQ(rmdir(x.at("D").c_str()), -1);
    // The answer is ENOTEMPTY and not the journal's errno: the failed unlink left B in D, and a
    // directory that is not empty is refused whatever state the journal is in.
    EXPECT_EQ(errno, ENOTEMPTY) << "rmdir";
    // Opening the existing A for writing must fail as well as creating C: the program learns of
    // the trouble at open, before it has written a byte.
    for (int flags : {O_CREAT | O_EXCL, 0}) {
      errno = 0;
      int file = open(x.at(flags != 0 ? "C" : "A").c_str(), O_WRONLY | flags, 0644);
      EXPECT_EQ(file, -1) << flags;
      EXPECT_EQ(errno, c.error) << flags;
      if (file >= 0) close(file);
    }
    EXPECT_EQ(fixture::tree_contents(x.point),
              Contents({{"A", "a"}, {"D", "<dir>"}, {"D/B", "b"}}));
    // An empty journal shows that a step written by half was cut off again. Left there, its piece
    // would stand in front of whatever is journaled next.
    EXPECT_EQ(fixture::read_file(x.scratch / ".a.qdv-rw/journal"), "");
    EXPECT_EQ(served.finish().status, 0);
    EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), original);
    EXPECT_FALSE(fs::exists(x.scratch / ".a.qdv-rw"));
  }
}

TEST(EditMount, AKillAtEachStepOfTheRewriteLeavesOneWholeArchiveAndNoEditLost) {
  SKIP_WITHOUT_FUSE();
  SKIP_WITHOUT_FAULT_INJECTION();
  const Contents original = {{"A", "a"}, {"D/B", "b"}};
  const Contents edited = {{"A", "a"}, {"D/B", "b, edited"}, {"NEW", "new"}};
  struct Case {
    const char* step;
    const char* rule;
    bool written; // the archive holds the edits once killed there
  };
  // The rows follow the rewrite in its order, and the rename is the turning point: killed before
  // it, the archive is still the old one; killed after it, the new one. The fsync rule counts
  // syncs from the start of the mount, so one more sync in the server, or an fsync in this test,
  // would move the place of the kill.
  const Case cases[] = {
      {"the temporary archive made", "tmpfile:1:stop", false},
      {"written whole, before it has a name", "linkat:1:stop", false},
      {"before it takes the archive's name", "renameat@a.qdv:1:stop", false},
      {"in place, before the directory is synced", "fsync:4:stop", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Mount x({.members = {{.name = "A", .data = "a"}, {.name = "D\\B", .data = "b"}}});
    {
      Served served(x, {"-o", "rw"}, fixture::killed_at(c.rule));
      ASSERT_TRUE(served.up());
      write_at(x.at("D/B"), ", edited", 1, 0);
      write_at(x.at("NEW"), "new", 0, O_CREAT | O_EXCL);
      // The rewrite starts with the unmount, so the kill falls within this call and not during the
      // edits above.
      auto run = served.finish();
      EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
    }
    EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), c.written ? edited : original);
    // Where the archive already holds the edits a plain rw mount must be accepted, even though the
    // killed one never finished. In the other rows the edits exist only in the staging directory
    // and have to be recovered.
    Served again(x, {"-o", c.written ? "rw" : "rw,recover"});
    ASSERT_TRUE(again.up());
    EXPECT_EQ(files_of(fixture::tree_contents(x.point)), edited);
    EXPECT_EQ(again.finish().status, 0);
    EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), edited);
    EXPECT_FALSE(fs::exists(x.scratch / ".a.qdv-rw"));
  }
}

TEST(EditMount, AnArchiveReplacedWhileMountedIsNotWrittenOver) {
  SKIP_WITHOUT_FUSE();
  Mount x({.members = {{.name = "A", .data = "a"}}});
  Served served(x, {"-o", "rw"});
  ASSERT_TRUE(served.up());
  write_at(x.at("A"), "A", 0, 0);
  // Another program's archive put in place.
  std::string theirs = fixture::build_archive({.members = {{.name = "THEIRS", .data = "t"}}});
  fixture::write_file(x.scratch / "theirs.qdv", theirs);
  // The rename puts a different file at the path, while the server goes on reading the one it
  // opened. This is how it can still show its own view below.
  ASSERT_EQ(rename((x.scratch / "theirs.qdv").c_str(), x.archive_path.c_str()), 0);
  // The mount keeps its own view.
  EXPECT_EQ(files_of(fixture::tree_contents(x.point)), (Contents{{"A", "A"}}));
  auto run = served.finish();
  // Writing to another name still counts as success, since no edit is lost; the message on
  // standard error is what tells the user where they went.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "qdv: a.qdv: replaced by another program while mounted; the changes were "
                     "written beside it, to " +
                         x.scratch.path() + "/a.edited.qdv\n");
  EXPECT_TRUE(fixture::read_file(x.archive_path) == theirs);
  EXPECT_EQ(files_of(extracted(x, "a.edited.qdv", "out")), (Contents{{"A", "A"}}));
}

TEST(EditMount, TwoWritersAtOnceEachKeepTheirBytes) {
  SKIP_WITHOUT_FUSE();
  // The file already has its full 64 KiB, so neither writer has to extend it. One fills bytes 0 to
  // 32767, the other 32768 to 65535, and a dot left in the result would be a write that was lost.
  Mount x({.members = {{.name = "SHARED", .data = std::string(64 * 1024, '.')}}});
  Served served(x, {"-o", "rw"});
  ASSERT_TRUE(served.up());
  // Each writer its own file and its own half of a shared one, in many
  // small writes.
  auto writer = [&](char mark, off_t half) {
    int own = open(x.at(std::string("OWN_") + mark).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    int shared = open(x.at("SHARED").c_str(), O_WRONLY);
    // 64 writes of 512 bytes to each file, going back and forth between the two so that the
    // threads' requests mix in the server.
    for (off_t at = 0; at < 32 * 1024; at += 512) {
      std::string block(512, mark);
      EXPECT_EQ(pwrite(own, block.data(), block.size(), at), 512);
      EXPECT_EQ(pwrite(shared, block.data(), block.size(), half + at), 512);
    }
    close(own);
    close(shared);
  };
  std::thread first(writer, 'a', 0);
  std::thread second(writer, 'b', 32 * 1024);
  // Both writers must have closed their files before finish() takes the mount away.
  first.join();
  second.join();
  EXPECT_EQ(served.finish().status, 0);
  Contents expected = {{"OWN_a", std::string(32 * 1024, 'a')},
                       {"OWN_b", std::string(32 * 1024, 'b')},
                       {"SHARED", std::string(32 * 1024, 'a') + std::string(32 * 1024, 'b')}};
  EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), expected);
}

TEST(EditMount, CommitWritesTheArchiveOnceChangesStopAndTheMountGoesOn) {
  SKIP_WITHOUT_FUSE();
  Mount x({.members = {{.name = "A", .data = "a"}, {.name = "B", .data = "b"}}});
  Served served(x, {"-o", "rw,commit=1"});
  ASSERT_TRUE(served.up());
  // Polls by extracting the whole archive, for at least a minute, because the commit happens in
  // the server at a moment the test cannot see. Every extraction has to find a whole archive, as
  // it may run while one is being put in place.
  auto archive_holds = [&](const Contents& expected) {
    for (int i = 0; i < 600; ++i) {
      if (files_of(extracted(x, "ARCHIVE", "out")) == expected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // Not while a file is open for writing.
  int open_file = open(x.at("OPEN").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(open_file, 0);
  write_at(x.at("A"), "A, edited", 0, O_TRUNC);
  // Outlasts the commit=1 delay, so that the old contents checked next show the open descriptor
  // holding the commit back, not a commit still to come.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")), (Contents{{"A", "a"}, {"B", "b"}}));
  ASSERT_EQ(close(open_file), 0);
  EXPECT_TRUE(archive_holds({{"A", "A, edited"}, {"B", "b"}, {"OPEN", ""}}));
  // The mount reads what it wrote, and takes more changes over it.
  EXPECT_EQ(files_of(fixture::tree_contents(x.point)),
            (Contents{{"A", "A, edited"}, {"B", "b"}, {"OPEN", ""}}));
  ASSERT_EQ(rename(x.at("B").c_str(), x.at("C").c_str()), 0);
  // "A, edited" is 9 bytes long, so this appends, and does so to a member whose bytes now come
  // from the committed archive.
  write_at(x.at("A"), "!", 9, 0);
  EXPECT_TRUE(archive_holds({{"A", "A, edited!"}, {"C", "b"}, {"OPEN", ""}}));
  EXPECT_EQ(served.finish().status, 0);
  EXPECT_EQ(files_of(extracted(x, "ARCHIVE", "out")),
            (Contents{{"A", "A, edited!"}, {"C", "b"}, {"OPEN", ""}}));
  EXPECT_FALSE(fs::exists(x.scratch / ".a.qdv-rw"));
}

TEST(EditMount, ASecondMountOfTheSameArchiveIsRefusedWhileTheFirstServes) {
  SKIP_WITHOUT_FUSE();
  Mount x({.members = {{.name = "A", .data = "a"}}});
  Served served(x, {"-o", "rw"});
  ASSERT_TRUE(served.up());
  // A mount point of its own, so that the refusal can only be about the archive and not about a
  // directory already mounted on.
  fs::create_directory(x.scratch / "second");
  auto run = x.qdv({"mount", "-o", "rw", "ARCHIVE", "second"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qdv: .a.qdv-rw: in use by another mount of the archive\n");
  EXPECT_EQ(served.finish().status, 0);
}

// Three archives in load order, against what each holds.
struct Layers : Mount {
  // The patch replaces TOWN.DAT and the mod README.TXT, both spelled in another case than the base
  // has them, so layering must match names without regard to case. FARM.DAT, PATCH.TXT and NEW.DAT
  // are each held by one archive alone.
  Layers()
      : Mount(Archive{.members = {{.name = "README.TXT", .data = "base readme"},
                                  {.name = "MAPS\\TOWN.DAT", .data = "base town"},
                                  {.name = "MAPS\\FARM.DAT", .data = "base farm"}}}) {
    fixture::write_file(
        scratch / "patch.qdv",
        fixture::build_archive({.members = {{.name = "maps\\town.dat", .data = "patched town"},
                                            {.name = "PATCH.TXT", .data = "p"}}}));
    fixture::write_file(
        scratch / "mod.qdv",
        fixture::build_archive({.members = {{.name = "Readme.txt", .data = "mod readme"},
                                            {.name = "MOD\\NEW.DAT", .data = "mod new"}}}));
  }
  fixture::ToolRun mount_layers(std::vector<std::string> options = {}) const {
    std::vector<std::string> words = {"mount"};
    words.insert(words.end(), options.begin(), options.end());
    // The order is the load order: a later archive wins over an earlier one, and the mount point
    // comes last.
    words.insert(words.end(), {"ARCHIVE", "patch.qdv", "mod.qdv", "mnt"});
    return qdv(words);
  }
};

TEST(LayeredMount, ShowsEachNameOnceFromTheLastArchiveThatHoldsIt) {
  SKIP_WITHOUT_FUSE();
  Layers x;
  auto run = x.mount_layers();
  ASSERT_EQ(run.status, 0) << run.err;
  // A replaced file has the bytes of the last archive but the spelling of the first: the mod
  // stores Readme.txt, and the tree shows README.TXT with the mod's text.
  EXPECT_EQ(fixture::tree_contents(x.point), (Contents{{"MAPS", "<dir>"},
                                                       {"MAPS/FARM.DAT", "base farm"},
                                                       {"MAPS/TOWN.DAT", "patched town"},
                                                       {"MOD", "<dir>"},
                                                       {"MOD/NEW.DAT", "mod new"},
                                                       {"PATCH.TXT", "p"},
                                                       {"README.TXT", "mod readme"}}));
  struct Case {
    const char* path;
    std::string archive;
  };
  const Case cases[] = {{"MAPS/FARM.DAT", x.archive_path},
                        {"MAPS/TOWN.DAT", x.scratch / "patch.qdv"},
                        {"README.TXT", x.scratch / "mod.qdv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char value[4096];
    ssize_t length = getxattr(x.at(c.path).c_str(), "user.qdv.archive", value, sizeof value);
    ASSERT_GT(length, 0);
    // getxattr adds no terminating zero, so the string is made from the length it returned.
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(length)), c.archive);
  }
  // Read-only without rw.
  EXPECT_EQ(open(x.at("PATCH.TXT").c_str(), O_WRONLY), -1);
}

TEST(LayeredMount, ExtractAndListLayeredGiveTheTreeTheMountShows) {
  SKIP_WITHOUT_FUSE();
  std::vector<fixture::NamedArchive> middles = fixture::all_named_archives();
  middles.push_back(
      {"a file where the base has a directory, and the reverse",
       fixture::build_archive({.members = {{.name = "MAPS", .data = "a file"},
                                           {.name = "readme.txt\\INSIDE", .data = "under"}}})});
  for (const fixture::NamedArchive& middle : middles) {
    SCOPED_TRACE(middle.name);
    Layers x;
    // Takes the place of the middle layer, so that what is odd in it has to get along with names
    // both below and above it.
    fixture::write_file(x.scratch / "patch.qdv", middle.bytes);
    auto mounted = x.mount_layers();
    auto extraction =
        x.qdv({"extract", "--layered", "-C", "work", "ARCHIVE", "patch.qdv", "mod.qdv"});
    EXPECT_EQ(mounted.err, extraction.err);
    EXPECT_EQ(mounted.status, extraction.status);
    // With status 2 there is no mounted tree to compare, and that both commands refused with the
    // same message is already checked.
    if (extraction.status == 2) continue;
    ASSERT_TRUE(is_mount_point(x.point));
    Contents shown = fixture::tree_contents(x.point);
    EXPECT_EQ(shown, fixture::tree_contents(x.work));
    auto listed = x.qdv({"list", "--layered", "ARCHIVE", "patch.qdv", "mod.qdv"});
    EXPECT_EQ(listed.status, extraction.status);
    Contents names;
    for (const std::string& path : listed_paths(listed.out))
      names[path] = shown[path];
    EXPECT_EQ(names, files_of(shown));
  }
}

TEST(LayeredMount, WritesIntoTheLastArchiveAlone) {
  SKIP_WITHOUT_FUSE();
  Layers x;
  std::string base = fixture::read_file(x.archive_path);
  std::string patch = fixture::read_file(x.scratch / "patch.qdv");
  {
    auto run = x.mount_layers({"-o", "rw"});
    ASSERT_EQ(run.status, 0) << run.err;
    // FARM.DAT comes from the base, so writing to it must put a whole member into mod.qdv, under
    // the path it is shown at, and leave the base as it is.
    write_at(x.at("MAPS/FARM.DAT"), "modded farm", 0, O_TRUNC);
    write_at(x.at("MOD/MORE.DAT"), "more", 0, O_CREAT | O_EXCL);
    // What an earlier archive holds cannot be taken away by the last.
    EXPECT_EQ(unlink(x.at("PATCH.TXT").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    // A directory counts as an earlier archive's when files below it do: MAPS holds members of the
    // base and of the patch, which the mod cannot rename.
    EXPECT_EQ(rename(x.at("MAPS").c_str(), x.at("WORLD").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    // NEW.DAT is in the mod alone, with nothing beneath it to show through, so it can really be
    // removed.
    ASSERT_EQ(unlink(x.at("MOD/NEW.DAT").c_str()), 0);
    x.unmount();
  }
  // The rewrite ends with the server, which the lazy unmount does not wait
  // for.
  for (int i = 0; i < 6000 && fs::exists(x.scratch / ".mod.qdv-rw"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fixture::read_file(x.archive_path) == base);
  EXPECT_TRUE(fixture::read_file(x.scratch / "patch.qdv") == patch);
  // The untouched member keeps the name it is stored under, Readme.txt, although the mount shows
  // it as README.TXT.
  EXPECT_EQ(files_of(extracted(x, "mod.qdv", "out")), (Contents{{"MAPS/FARM.DAT", "modded farm"},
                                                                {"MOD/MORE.DAT", "more"},
                                                                {"Readme.txt", "mod readme"}}));
}

TEST(LayeredMount, HostileArchivesInAnyLayerLeaveTheOthersShown) {
  SKIP_WITHOUT_FUSE();
  for (const fixture::NamedArchive& named : fixture::all_named_archives()) {
    for (int layer = 0; layer < 3; ++layer) {
      SCOPED_TRACE(named.name + " as layer " + std::to_string(layer));
      Mount x(fixture::build_archive({.members = {{.name = "ZZ_BASE", .data = "base"}}}));
      std::string top = fixture::build_archive({.members = {{.name = "ZZ_TOP", .data = "top"}}});
      std::vector<std::string> layers = {"a.qdv", "b.qdv", "c.qdv"};
      fixture::write_file(x.scratch / "b.qdv", top);
      fixture::write_file(x.scratch / "c.qdv",
                          fixture::build_archive({.members = {{.name = "ZZ_MID", .data = "mid"}}}));
      // Overwrites one of the three archives just written, so each fixture is tried at the bottom,
      // in the middle and on top, with two good neighbours each time.
      fixture::write_file(x.scratch / layers[layer], named.bytes);
      std::vector<std::string> words = {"mount"};
      words.insert(words.end(), layers.begin(), layers.end());
      words.push_back("mnt");
      auto run = x.qdv(words);
      // Refusing the whole mount is a right answer too, but then nothing may be left mounted. With
      // any other status the tree must be there.
      if (run.status == 2) {
        EXPECT_FALSE(is_mount_point(x.point));
        continue;
      }
      ASSERT_TRUE(is_mount_point(x.point)) << run.err;
      Contents shown = fixture::tree_contents(x.point);
      for (const auto& [name, bytes] :
           Contents{{"ZZ_BASE", "base"}, {"ZZ_TOP", "top"}, {"ZZ_MID", "mid"}}) {
        // The member of the overwritten archive is gone with it and cannot be expected. ZZ_TOP is
        // in b.qdv, layer 1, and ZZ_MID in c.qdv, layer 2: the pairs go by the file that holds the
        // name, not by what the name says.
        bool replaced = (name == "ZZ_BASE" && layer == 0) || (name == "ZZ_TOP" && layer == 1) ||
                        (name == "ZZ_MID" && layer == 2);
        if (!replaced) {
          EXPECT_EQ(shown[name], bytes) << name;
        }
      }
    }
  }
}
