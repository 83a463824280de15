// qdv create where only a POSIX host can arrange it: sizes past the 32-bit
// fields (from sparse files), a FIFO among the inputs, a full disk and an
// interrupt mid-run, standard input as the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// What create says after a refusal of the whole archive of new.qdv.
const std::string nothing_written = "qdv: new.qdv: nothing written\n";

void sparse_file(const std::string& path, std::uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
}

struct Inputs : fixture::ScratchArchive {
  Inputs() : ScratchArchive(std::string{}) {
    fs::create_directory(tree);
    fixture::write_file(made, "the old archive");
  }
  std::string tree = scratch / "tree";
  std::string made = scratch / "new.qdv";
  fixture::ToolRun create(std::vector<std::string> paths, fixture::ToolOptions tool = {}) const {
    paths.insert(paths.begin(), {"create", "-C", "tree", "new.qdv"});
    return qdv(paths, tool);
  }
  // The old archive as it was, and no temporary file beside it.
  void expect_old_archive_intact() const {
    Contents all = beside();
    all.erase("a.qdv");
    all.erase("work");
    all.erase("tree");
    EXPECT_TRUE(all == (Contents{{"new.qdv", "the old archive"}}));
  }
};

} // namespace

TEST(QdvCreatePosix, SizesPastThe32BitFieldsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> sizes;
    std::string err;
  };
  const Case cases[] = {
      {"a member of 4 GiB",
       {std::uint64_t{1} << 32},
       "qdv: tree/M0: refused: 4294967296 bytes, more than a member holds (4294967295)\n"},
      {"a member that would start past 4 GiB",
       {std::uint64_t{2} << 30, std::uint64_t{2} << 30, 1},
       "qdv: tree/M2: refused: the archive would be more than 4294967817 bytes, and members must "
       "start within its first 4294967295\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inputs x;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      names.emplace_back("M");
      names.back() += std::to_string(i); // not "M" + ...: GCC 12 warns falsely on that at -O3
      sparse_file(x.tree + "/" + names.back(), c.sizes[i]);
    }
    auto run = x.create(names);
    EXPECT_EQ(run.err, c.err + nothing_written);
    EXPECT_EQ(run.status, 2);
    x.expect_old_archive_intact();
  }
}

TEST(QdvCreatePosix, LinksAreFollowedToPlainFiles) {
  Inputs x;
  fixture::write_file(x.scratch / "elsewhere", "followed");
  fs::create_symlink("../elsewhere", x.tree + "/LINK");
  auto run = x.create({"."});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.qdv({"cat", "new.qdv", "LINK"}).out, "followed");
}

TEST(QdvCreatePosix, AFileWhoseNameHoldsABackslashIsRefusedWalkedOrNamed) {
  // Stored as X\Y it would be extracted as X/Y, another file, which stands
  // beside it; named on the command line it must not be read from there.
  struct Case {
    const char* what;
    std::vector<std::string> words; // after the command and its archive
  };
  const Case cases[] = {
      {"met in a walk", {"."}},
      {"named as a PATH", {"X\\Y"}},
      {"named as a PATH beside others", {"X/Y", "X\\Y"}},
  };
  for (const char* command : {"create", "update"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ", " + c.what);
      Inputs x;
      fs::create_directory(x.tree + "/X");
      fixture::write_file(x.tree + "/X/Y", "other");
      fixture::write_file(x.tree + "/X\\Y", "mine!");
      fixture::write_file(x.made, fixture::build_archive({}));
      std::vector<std::string> words = {command, "-C", "tree", "new.qdv"};
      words.insert(words.end(), c.words.begin(), c.words.end());
      auto run = x.qdv(words);
      EXPECT_EQ(run.err, "qdv: tree/X\\Y: refused: a backslash in the file's name, which a "
                         "stored name takes for a directory level\n" +
                             (command == std::string("create") ? nothing_written : ""));
      EXPECT_EQ(run.status, 2);
      Contents left = x.beside();
      for (const char* input : {"a.qdv", "work", "tree"})
        left.erase(input);
      EXPECT_TRUE(left == (Contents{{"new.qdv", fixture::build_archive({})}}));
    }
  }
}

namespace {

// What a walk may meet that is neither a plain file nor a directory, made
// at `path`; false when this host will not make it.
struct Oddity {
  const char* what;
  bool (*make)(const std::string& path);
  const char* reason;
};

const char* const not_plain = "not a plain file (a FIFO, a device or a socket); left out";

const Oddity oddities[] = {
    {"a FIFO, without waiting for a writer",
     [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }, not_plain},
    {"a link to a directory, not walked",
     [](const std::string& path) {
       std::error_code error;
       fs::create_directory_symlink("..", path, error);
       return !error;
     },
     "a symbolic link to a directory, not walked; left out"},
    {"a device node",
     [](const std::string& path) {
       return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
     },
     not_plain},
    {"a link to a device",
     [](const std::string& path) {
       std::error_code error;
       fs::create_symlink("/dev/null", path, error);
       return !error;
     },
     not_plain},
};

// The tree every case walks, the oddity at sub/ODD between B and Z.
void make_tree(const Inputs& x) {
  fs::create_directory(x.tree + "/sub");
  fixture::write_file(x.tree + "/A", "a");
  fixture::write_file(x.tree + "/sub/B", "b");
  fixture::write_file(x.tree + "/sub/Z", "z");
}

} // namespace

TEST(QdvCreatePosix, AWalkLeavesOutWhatIsNeitherFileNorDirectoryAndWritesTheRest) {
  const std::string rest = fixture::build_archive({.members = {{.name = "A", .data = "a"},
                                                               {.name = "sub\\B", .data = "b"},
                                                               {.name = "sub\\Z", .data = "z"}}});
  for (const Oddity& odd : oddities) {
    SCOPED_TRACE(odd.what);
    // Updated, an archive of no members gives what create gives.
    for (const char* command : {"create", "update"}) {
      SCOPED_TRACE(command);
      Inputs x;
      make_tree(x);
      if (!odd.make(x.tree + "/sub/ODD")) GTEST_SKIP() << "this host will not make " << odd.what;
      fixture::write_file(x.made, fixture::build_archive({}));
      auto run = x.qdv({command, "-C", "tree", "new.qdv", "."});
      std::string added =
          std::string(command) == "create"
              ? ""
              : fixture::as_printed("qdv: adding 'A': no member of that name\n"
                                    "qdv: adding 'sub\\B': no member of that name\n"
                                    "qdv: adding 'sub\\Z': no member of that name\n");
      EXPECT_EQ(run.err, std::string("qdv: tree/sub/ODD: ") + odd.reason + "\n" + added);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(fixture::read_file(x.made) == rest);
      // Excluded, it is passed over in silence.
      auto excluded = x.qdv({command, "-C", "tree", "--exclude", "*/odd", "new.qdv", "."});
      EXPECT_EQ(excluded.err, ""); // and the members it adds stand there now
      EXPECT_EQ(excluded.status, 0);
    }
  }
}

TEST(QdvCreatePosix, WhatIsAskedForByNameOrMadeWrongIsRefusedWithNothingWritten) {
  for (const Oddity& odd : oddities) {
    SCOPED_TRACE(odd.what);
    struct Case {
      const char* what;
      std::vector<std::string> words; // after "create -C tree new.qdv"
      std::string err;
    };
    const Case cases[] = {
        {"named as a PATH", {"sub/ODD"}, "qdv: tree/sub/ODD: refused: not a plain file\n"},
        {"named in a list",
         {"-T", "list.txt"},
         "qdv: list.txt:2: tree/sub/ODD: refused: not a plain file\n"},
        // Left out of the walk, and then a name the archive cannot hold twice.
        {"met in a walk beside a name stored twice",
         {".", "A"},
         std::string("qdv: tree/sub/ODD: ") + odd.reason +
             "\nqdv: A: refused: stored twice (tree/A)\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Inputs x;
      make_tree(x);
      if (!odd.make(x.tree + "/sub/ODD")) GTEST_SKIP() << "this host will not make " << odd.what;
      fixture::write_file(x.scratch / "list.txt", "A\nsub/ODD\n");
      auto run = x.create(c.words);
      EXPECT_EQ(run.err, c.err + nothing_written);
      EXPECT_EQ(run.status, 2);
      fs::remove(x.scratch / "list.txt");
      x.expect_old_archive_intact();
    }
  }
}

TEST(QdvCreatePosix, MembersAreReadFromThePathsTheyWerePlannedFrom) {
  // A directory D\E holds F, stored as D\E\F; made again from that stored
  // name the path would be tree/D/E/F.
  struct Case {
    const char* what;
    bool other_file_there; // tree/D/E/F exists, as the archive being replaced
  };
  for (const Case& c : {Case{"nothing at the stored name's path", false},
                        Case{"another file at the stored name's path", true}}) {
    SCOPED_TRACE(c.what);
    Inputs x;
    fs::create_directory(x.tree + "/D\\E");
    fixture::write_file(x.tree + "/D\\E/F", "real");
    std::string archive = "new.qdv";
    if (c.other_file_there) {
      fs::create_directories(x.tree + "/D/E");
      archive = "tree/D/E/F";
      fixture::write_file(x.scratch / archive, "else"); // as long as "real"
    }
    // The archive replaced is met in the walk, and left out (status 1).
    auto run = x.qdv({"create", "-C", "tree", archive, "."});
    EXPECT_EQ(run.status, c.other_file_there ? 1 : 0) << run.err;
    EXPECT_EQ(x.qdv({"list", archive}).out, "D\\E\\F\n");
    EXPECT_EQ(x.qdv({"cat", archive, "D\\E\\F"}).out, "real");
  }
}

TEST(QdvCreatePosix, AFullDiskOrAnInterruptLeavesTheOldArchive) {
  struct Case {
    const char* what;
    fixture::ToolOptions tool;
    int status;
    std::string err;
  };
  // The interrupts come with the third write or copy into the archive (the
  // header is the first), from the fault injector.
  const std::string interrupted =
      "qdv: new.qdv: interrupted: nothing written; the archive is as it was\n";
  const Case cases[] = {
      {"a file-size limit",
       {.file_size_limit = 1 << 20},
       2,
       "qdv: new.qdv: cannot write: File too large\n"},
      {"SIGINT mid-run", {.fault = "copy:3:signal:2"}, 128 + 2, interrupted},
      {"SIGTERM mid-run", {.fault = "copy:3:signal:15"}, 128 + 15, interrupted},
  };
  // One large member, copied in pieces; or many, the small ones read into
  // memory and the larger by the kernel's copy, with 16 workers busy.
  struct Members {
    const char* what;
    void (*make)(const Inputs&);
    std::vector<std::string> words;
  };
  const Members inputs[] = {
      {"one large member",
       [](const Inputs& x) { sparse_file(x.tree + "/BIG", std::uint64_t{1} << 28); },
       {"BIG"}},
      {"many members, many workers",
       [](const Inputs& x) {
         fs::create_directory(x.tree + "/many");
         for (int i = 0; i < 240; ++i) {
           std::string name = x.tree + "/many/F";
           name += std::to_string(1000 + i);
           fixture::write_file(name, std::string(i % 8 == 0 ? 300000 : 3000, 'm'));
         }
       },
       {"-j", "16", "many"}},
  };
  for (const Members& members : inputs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(members.what) + ", " + c.what);
      if (c.tool.fault && !fixture::fault_injection_available) continue;
      Inputs x;
      members.make(x);
      auto run = x.create(members.words, c.tool);
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.err, c.err + (c.status == 2 ? nothing_written : ""));
      x.expect_old_archive_intact();
    }
  }
}

TEST(QdvCreatePosix, StandardInputAsTheList) {
  Inputs x;
  fixture::write_file(x.tree + "/A", "a");
  fixture::write_file(x.tree + "/B", "b");
  fixture::write_file(x.scratch / "order.txt", "B\nA\n");
  auto run = x.qdv({"create", "-C", "tree", "-T", "-", "new.qdv"},
                   {.stdin_path = x.scratch / "order.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, "B\nA\n");

  // Its lines are named as those of standard input.
  fixture::write_file(x.scratch / "order.txt", "B\n\nNOPE\n");
  auto missing = x.qdv({"create", "-C", "tree", "-T", "-", "new.qdv"},
                       {.stdin_path = x.scratch / "order.txt"});
  EXPECT_EQ(missing.err,
            "qdv: standard input:3: tree/NOPE: No such file or directory\n" + nothing_written);
  EXPECT_EQ(missing.status, 2);
}

TEST(QdvCreatePosix, NamesOfAnyBytesSurviveANulSeparatedListing) {
  // Every byte a name may hold but the separators (a level each) in one
  // member each, and names a list of lines would break: a newline, a
  // carriage return at the end, a trailing space, a tab.
  fixture::Archive archive;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/' || byte == '\\') continue;
    // Appended, not added together: GCC 12 warns falsely on that at -O3.
    std::string name = "_";
    name += static_cast<char>(byte);
    name += '.';
    name += std::to_string(byte);
    archive.members.push_back({.name = name, .data = std::to_string(byte)});
  }
  for (const char* name : {"LINE\nBREAK", "ENDS IN CR\r", "TRAILING SPACE ", "TAB\tIN\\A LEVEL"})
    archive.members.push_back({.name = name, .data = name});
  fixture::ScratchArchive x(archive);
  auto listed = x.qdv({"list", "-0", "ARCHIVE"}, {.stdout_path = x.scratch / "names.list"});
  ASSERT_EQ(listed.status, 0);
  auto extracted = x.qdv({"extract", "-C", "work", "ARCHIVE"});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  auto made = x.qdv({"create", "-C", "work", "--null", "-T", "names.list", "again.qdv"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fixture::read_file(x.scratch / "again.qdv") == fixture::read_file(x.archive_path));
}

// A PATH from the root is read where it stands, -C or not, and stored from
// below the root with a notice, once, as tar stores one; the archive is
// then one every extraction takes.
TEST(QdvCreatePosix, APathFromTheRootIsStoredWithoutItsLeadingSeparator) {
  Inputs x;
  fs::create_directory(x.tree + "/D");
  fixture::write_file(x.tree + "/A", "a");
  fixture::write_file(x.tree + "/D/B", "b");
  std::string from_root = x.tree; // the scratch directory's whole path
  ASSERT_EQ(from_root.rfind('/', 0), 0u);
  std::string stored = from_root.substr(from_root.find_first_not_of('/'));
  std::replace(stored.begin(), stored.end(), '/', '\\');
  struct Case {
    const char* what;
    std::vector<std::string> words; // after "create"
  };
  const Case cases[] = {
      {"files", {"new.qdv", from_root + "/A", "//" + from_root + "/D/B"}},
      {"a directory walked", {"new.qdv", from_root + "/"}},
      {"beside -C, which it does not go beneath", {"-C", "work", "new.qdv", from_root}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words = c.words;
    words.insert(words.begin(), "create");
    auto run = x.qdv(words);
    EXPECT_EQ(run.err, "qdv: removing leading '/' from stored names\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(x.qdv({"list", "new.qdv"}).out, stored + "\\A\n" + stored + "\\D\\B\n");
    EXPECT_EQ(x.qdv({"check", "new.qdv"}).status, 0);
  }
}

TEST(QdvCreatePosix, NamesAWalkMeetsThatFoldAlikeAreRefusedAtEveryNumberOfWorkers) {
  // Each name's hash is made where its directory is listed, on whichever
  // worker lists it: the second of two names alike but for case is still
  // found stored twice, in a directory beneath the top and at the top.
  for (const char* workers : {"1", "3"}) {
    SCOPED_TRACE(workers);
    Inputs x;
    fs::create_directories(x.tree + "/lower/Dir");
    fixture::write_file(x.tree + "/lower/Dir/Name.dat", "upper");
    fixture::write_file(x.tree + "/lower/Dir/name.dat", "lower");
    auto run = x.create({"-j", workers, "."});
    EXPECT_EQ(run.err,
              "qdv: lower\\Dir\\name.dat: refused: stored twice (tree/lower/Dir/name.dat): "
              "the same name as lower\\Dir\\Name.dat with A-Z folded\n" +
                  nothing_written);
    EXPECT_EQ(run.status, 2);
    x.expect_old_archive_intact();
  }
}
