// Faults on the way an archive or a member is written, made at the moment
// they matter by the fault injector (see support/fault_shim.cpp): files that
// change between planning and copying, writes, syncs, links, renames and
// closes that fail at each step, a host without unnamed files, a hidden
// name that is taken, interrupts that reach a worker thread or come in the
// middle of a large member, and two sources failing at once. Each case
// checks the status, the message and what is left on the disk. Where the
// build cannot load the injector (a static cross build) these tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/fault_injection.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// What create says after a refusal of the whole archive of new.qdv.
const std::string nothing_written = "qdv: new.qdv: nothing written\n";

using fixture::killed_at;
using fixture::with_fault;

// "{PATH}" in `rule` stands for `path`.
std::string rule_for(std::string rule, const std::string& path) {
  for (std::size_t at; (at = rule.find("{PATH}")) != std::string::npos;)
    rule.replace(at, 6, path);
  return rule;
}

const std::string big(1 << 20, 'b'); // past what a worker reads whole: the host's copy
const std::string old_archive = "the old archive";

// Files in `tree`, and `new.qdv` of them over an old archive of that name.
struct Repack : fixture::ScratchArchive {
  explicit Repack(const Contents& files) : ScratchArchive(std::string{}) {
    fs::create_directory(scratch / "tree");
    for (const auto& [name, bytes] : files)
      fixture::write_file(scratch / ("tree/" + name), bytes);
    fixture::write_file(scratch / "new.qdv", old_archive);
  }
  fixture::ToolRun create(const std::string& jobs, const std::vector<std::string>& paths,
                          const fixture::ToolOptions& tool,
                          const std::vector<std::string>& options = {}) const {
    std::vector<std::string> words{"create", "-j", jobs};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-C", "tree", "new.qdv"});
    words.insert(words.end(), paths.begin(), paths.end());
    return qdv(words, tool);
  }
  std::string made() const { return fixture::read_file(scratch / "new.qdv"); }
  // Everything beside the inputs: the archive, and no temporary file.
  Contents left() const {
    Contents all = beside();
    for (const char* input : {"a.qdv", "work", "tree"})
      all.erase(input);
    return all;
  }
};

// The files `create` is given in the change table: small ones a worker
// reads whole, around a large one the host copies.
Contents small_and_big() {
  Contents files{{"BIG", big}};
  for (int i = 0; i < 8; ++i)
    files["S" + std::to_string(i)] = "small " + std::to_string(i);
  return files;
}

std::vector<std::string> small_and_big_order() {
  return {"S0", "S1", "S2", "S3", "BIG", "S4", "S5", "S6", "S7"};
}

// A change to a file at one step of its copy, and whether it stops the
// archive.
struct ChangeCase {
  const char* what;
  const char* file;
  const char* fault; // "{PATH}" for the file's path
  bool stops;
};

fixture::Archive archive_of(const Contents& files, const std::vector<std::string>& order) {
  fixture::Archive archive;
  for (const std::string& name : order)
    archive.members.push_back({.name = name, .data = files.at(name)});
  return archive;
}

} // namespace

// Whether a rule can strike where it means to: a build without the
// kernel's copy moves a large file's bytes with reads and writes, which a
// rule of the copy never meets.
bool kernel_copy_faults(const std::string& rule) {
  return QDV_TESTS_KERNEL_COPY || rule.find("copy@") == std::string::npos;
}

TEST(WriteFaults, AFileThatChangesBeforeItsBytesAreTakenStopsTheArchive) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // A file planned at one length must be that length when it is opened and
  // must hold that many bytes as they are read: grown, shrunk or cut to
  // nothing at either step, it stops the archive and the old one stays. A
  // small file is read whole in one go with a byte past its planned end,
  // so growth by then shows too. The large file that grows once its copy
  // is under way is stored as it stood when opened (the bytes after its
  // planned length are not its member's), as the table's last row says.
  const ChangeCase cases[] = {
      {"a small file grows before its open", "S5", "open@S5:1:grow:{PATH}", true},
      {"a small file shrinks before its open", "S5", "open@S5:1:shrink:{PATH}", true},
      {"a small file is cut before its open", "S5", "open@S5:1:truncate:{PATH}", true},
      {"a small file shrinks as it is read", "S5", "pread@S5:1:shrink:{PATH}", true},
      {"a small file is cut as it is read", "S5", "pread@S5:1:truncate:{PATH}", true},
      {"a small file grows as it is read", "S5", "pread@S5:1:grow:{PATH}", true},
      {"the large file grows before its open", "BIG", "open@BIG:1:grow:{PATH}", true},
      {"the large file shrinks before its open", "BIG", "open@BIG:1:shrink:{PATH}", true},
      {"the large file is cut as its copy starts", "BIG", "copy@BIG:1:truncate:{PATH}", true},
      {"the large file shrinks halfway through its copy", "BIG",
       "copy@BIG:1:half,copy@BIG:2:shrink:{PATH}", true},
      {"the large file is cut halfway through its copy", "BIG",
       "copy@BIG:1:half,copy@BIG:2:truncate:{PATH}", true},

      {"the large file grows halfway through its copy", "BIG",
       "copy@BIG:1:half,copy@BIG:2:grow:{PATH}", false},
  };
  const Contents files = small_and_big();
  const std::string whole = fixture::build_archive(archive_of(files, small_and_big_order()));
  for (const char* jobs : {"1", "4"}) {
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(std::string("-j ") + jobs + ": " + c.what);
      Repack x(files);
      std::string path = x.scratch / "tree/";
      path += c.file;
      if (!kernel_copy_faults(c.fault)) continue;
      // -v names what was stored, once it is: nothing of an archive that
      // was never written.
      auto run = x.create(jobs, small_and_big_order(), with_fault(rule_for(c.fault, path)), {"-v"});
      if (c.stops) {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("qdv: tree/") + c.file +
                               ": changed while the archive was written\n" + nothing_written);
        EXPECT_EQ(x.left(), (Contents{{"new.qdv", old_archive}}));
      } else {
        std::string lines;
        for (const std::string& name : small_and_big_order())
          lines += "adding: " + name + "\n";
        EXPECT_EQ(run.out, lines);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(x.made() == whole);
        EXPECT_EQ(x.left().size(), 1u);
      }
    }
  }
}

TEST(WriteFaults, AWalkedFileThatChangesAfterItsListingIsRefusedAtEveryNumberOfWorkers) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // Workers list and examine the directories ahead of the walk; a file
  // changed after that, an empty one grown or another grown or cut, is
  // still refused, by the same words whatever the number of workers, and
  // the old archive stays. (Leaf names are unique, for the rule to strike
  // one file.)
  Contents files;
  for (int d = 0; d < 30; ++d) {
    for (int f = 0; f < 4; ++f) {
      files["D" + std::to_string(d) + "/N" + std::to_string(d) + "_" + std::to_string(f)] =
          f == 0 ? "" : "bytes";
    }
  }
  const std::pair<const char*, const char*> changes[] = {
      {"D17/N17_0", "grow"}, {"D23/N23_2", "grow"}, {"D23/N23_2", "truncate"}};
  for (const auto& [file, change] : changes) {
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(std::string(change) + " " + file + ", -j " + jobs);
      Repack x(files);
      for (int d = 0; d < 30; ++d)
        fs::create_directories(x.scratch / ("tree/D" + std::to_string(d)));
      for (const auto& [name, bytes] : files)
        fixture::write_file(x.scratch / ("tree/" + name), bytes);
      // Appended: GCC 12 warns falsely on "..." + std::string(...) at -O3.
      std::string within = "tree/";
      within += file;
      std::string leaf = within.substr(within.rfind('/') + 1);
      std::string rule = "open@" + leaf + ":1:" + change + ":" + (x.scratch / within);
      auto run = x.create(jobs, {"."}, with_fault(rule), {"-v"});
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "qdv: " + within + ": changed while the archive was written\n" + nothing_written);
      EXPECT_EQ(x.left(), (Contents{{"new.qdv", old_archive}}));
    }
  }
}

TEST(WriteFaults, AFileThatChangesBeforeUpdateTakesItsBytesStopsTheUpdate) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // The archive keeps a large member; the files are a small one in place of
  // a member and a large new one.
  const fixture::Archive before{
      .members = {{.name = "KEPT", .data = big}, {.name = "SMALL", .data = "old small"}},
      .junk = true};
  const ChangeCase cases[] = {
      {"a file grows before its open", "SMALL", "open@SMALL:1:grow:{PATH}", true},
      {"a file shrinks before its open", "LARGE", "open@LARGE:1:shrink:{PATH}", true},
      {"a file is cut before its open", "SMALL", "open@SMALL:1:truncate:{PATH}", true},
      {"a small file is cut as it is read", "SMALL", "pread@SMALL:1:truncate:{PATH}", true},
      {"a large file is cut as its copy starts", "LARGE", "copy@LARGE:1:truncate:{PATH}", true},
      {"a file shrinks halfway through its copy", "LARGE",
       "copy@LARGE:1:half,copy@LARGE:2:shrink:{PATH}", true},
      {"a file is cut halfway through its copy", "LARGE",
       "copy@LARGE:1:half,copy@LARGE:2:truncate:{PATH}", true},
      {"a file grows halfway through its copy", "LARGE",
       "copy@LARGE:1:half,copy@LARGE:2:grow:{PATH}", false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(before);
    fixture::write_file(x.work + "/SMALL", "new small");
    fixture::write_file(x.work + "/LARGE", big);
    std::string path = x.work + "/" + c.file;
    if (!kernel_copy_faults(c.fault)) continue;
    // Quiet: that both members are new goes unsaid, and the trouble is said.
    auto run = x.qdv({"update", "-q", "-C", "work", "ARCHIVE", "SMALL", "LARGE"},
                     with_fault(rule_for(c.fault, path)));
    if (c.stops) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err,
                std::string("qdv: work/") + c.file + ": changed while the archive was written\n");
      EXPECT_TRUE(fixture::read_file(x.archive_path) == fixture::build_archive(before));
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(x.qdv({"list", "ARCHIVE"}).out, "KEPT\nSMALL\nLARGE\n");
      EXPECT_EQ(x.qdv({"cat", "ARCHIVE", "SMALL"}).out, "new small");
      EXPECT_TRUE(x.qdv({"cat", "ARCHIVE", "LARGE"}).out == big);
    }
    EXPECT_EQ(x.beside().size(), 2u); // the archive and work: no temporary file
  }
}

namespace {

// A fault at one step of writing an archive aside and putting it in place,
// and what the run then says and leaves.
struct StepCase {
  const char* when;
  const char* fault;
  int status;
  const char* err; // after "qdv: new.qdv: "
  bool replaced;   // the new archive stands; otherwise the old one
};

// Without unnamed files, the archive has a hidden name of its own until it
// takes its name.
const std::string no_unnamed_files = "tmpfile:1:fail:95,";

} // namespace

TEST(WriteFaults, AFaultAtAnyStepOfTheArchiveRewriteLeavesTheOldArchiveOrSaysTheNewOneStands) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // One writer: the header's write, the members' (from one buffer), the
  // table's, the archive's sync; then the link to a hidden name, the rename
  // over the old archive, the close (the third, after the two files') and
  // the directory's sync.
  const StepCase unnamed[] = {
      {"the header's write", "copy:1:fail:28", 2, "cannot write: No space left on device", false},
      {"the members' write", "copy:2:fail:28", 2, "cannot write: No space left on device", false},
      {"the table's write", "copy:3:fail:28", 2, "cannot write: No space left on device", false},
      {"the archive's sync", "fsync:1:fail", 2, "cannot write: Input/output error", false},
      {"the link to a hidden name", "linkat:1:fail", 2, "Input/output error", false},
      {"a hidden name taken", "linkat:1:fail:17", 0, "", true},
      {"the rename over the old archive", "renameat:1:fail", 2, "Input/output error", false},
      {"the close after the rename", "close:3:fail", 1,
       "written, but not made sure on the disk: Input/output error", true},
      {"the directory's sync", "fsync:2:fail", 1,
       "written, but not made sure on the disk: Input/output error", true},
  };
  // The same with a hidden name from the start, which is closed before the
  // rename.
  const StepCase hidden[] = {
      {"a hidden name taken", "create:1:fail:17", 0, "", true},
      {"a hidden name refused", "create:1:fail:28", 2, "No space left on device", false},
      {"the members' write", "copy:2:fail:28", 2, "cannot write: No space left on device", false},
      {"the archive's sync", "fsync:1:fail", 2, "cannot write: Input/output error", false},
      {"the close before the rename", "close:3:fail", 2, "Input/output error", false},
      {"the rename over the old archive", "renameat:1:fail", 2, "Input/output error", false},
      {"the directory's sync", "fsync:2:fail", 1,
       "written, but not made sure on the disk: Input/output error", true},
  };
  const Contents files{{"A", "first"}, {"B", "second"}};
  const std::string whole = fixture::build_archive(archive_of(files, {"A", "B"}));
  for (const auto& [path, steps] :
       {std::pair{"unnamed", std::vector(std::begin(unnamed), std::end(unnamed))},
        std::pair{"hidden", std::vector(std::begin(hidden), std::end(hidden))}}) {
    for (const StepCase& c : steps) {
      SCOPED_TRACE(std::string(path) + ": " + c.when);
      Repack x(files);
      std::string fault = c.fault;
      if (std::string(path) == "hidden") fault = no_unnamed_files + fault;
      auto run = x.create("1", {"A", "B"}, with_fault(fault));
      // A temporary that cannot be made stops the run before the files are read.
      bool opened = std::string(c.when) != "a hidden name refused";
      EXPECT_EQ(run.status, c.status);
      EXPECT_EQ(run.err, (*c.err == 0 ? "" : std::string("qdv: new.qdv: ") + c.err + "\n") +
                             (c.status == 2 && opened ? nothing_written : ""));
      EXPECT_EQ(x.left(), (Contents{{"new.qdv", c.replaced ? whole : old_archive}}));
    }
  }
}

TEST(WriteFaults, AKillLeavesNoTemporaryUnderANameThatShows) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // Whatever a kill leaves of a temporary file has a hidden name, beside an
  // archive or a member file that is still the old one.
  const char* const faults[] = {
      "copy:2:stop",                       // an unnamed file, as it is written
      "renameat:1:stop",                   // linked to its hidden name, before the rename
      "tmpfile:1:fail:95,copy:2:stop",     // a hidden file, as it is written
      "tmpfile:1:fail:95,renameat:1:stop", // the same, whole, before the rename
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    Repack x(Contents{{"A", "first"}});
    auto run = x.create("1", {"A"}, killed_at(fault));
    EXPECT_EQ(run.status, 128 + 9);
    for (const auto& [name, bytes] : x.left()) {
      SCOPED_TRACE(name);
      if (name == "new.qdv") {
        EXPECT_EQ(bytes, old_archive);
      } else {
        EXPECT_EQ(name.rfind(".new.qdv.", 0), 0u);
      }
    }

    fixture::ScratchArchive member({.members = {{.name = "A", .data = "first"}}});
    fixture::write_file(member.work + "/A", "the file before");
    // A member's file has no header: its bytes are the first write.
    std::string member_fault = fault;
    if (std::size_t at = member_fault.find("copy:2:"); at != std::string::npos)
      member_fault.replace(at, 7, "copy:1:");
    auto extracted =
        member.qdv({"extract", "-j", "1", "-C", "work", "ARCHIVE"}, killed_at(member_fault));
    EXPECT_EQ(extracted.status, 128 + 9);
    for (const auto& [name, bytes] : member.files()) {
      SCOPED_TRACE(name);
      if (name == "A") {
        EXPECT_EQ(bytes, "the file before");
      } else {
        EXPECT_EQ(name.rfind(".A.", 0), 0u);
      }
    }
  }
}

TEST(WriteFaults, AFaultAtAnyStepOfAMembersWriteLeavesTheFileBeforeOrSaysTheNewOneStands) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // A member written aside over a file that stands at its name: its bytes,
  // the link to its name (taken), the link to a hidden name, the rename over
  // the file, the close; or from a hidden name: made, written, closed,
  // renamed where nothing stands (taken), renamed over the file.
  struct Case {
    const char* when;
    std::string fault;
    int status;
    const char* err; // after "qdv: a.qdv: A: "
    const char* left;
  };
  const char* const before = "the file before";
  const Case cases[] = {
      {"its bytes", "copy:1:fail:28", 1, "cannot write: No space left on device", before},
      {"the link to a hidden name", "linkat:2:fail", 1, "cannot write: Input/output error", before},
      {"a hidden name taken", "linkat:2:fail:17", 0, "", "first"},
      {"the rename over the file", "renameat:1:fail", 1, "cannot write: Input/output error",
       before},
      // The file before is gone by then; the new one stays, reported.
      {"the close after the rename", "close:1:fail", 1, "cannot write: Input/output error",
       "first"},
      {"hidden: a hidden name taken", no_unnamed_files + "create:1:fail:17", 0, "", "first"},
      {"hidden: a hidden name refused", no_unnamed_files + "create:1:fail:28", 1,
       "cannot write: No space left on device", before},
      {"hidden: its bytes", no_unnamed_files + "copy:1:fail:28", 1,
       "cannot write: No space left on device", before},
      {"hidden: the close", no_unnamed_files + "close:1:fail", 1,
       "cannot write: Input/output error", before},
      {"hidden: the rename where nothing stands", no_unnamed_files + "renameat:1:fail", 1,
       "cannot write: Input/output error", before},
      {"hidden: the rename over the file", no_unnamed_files + "renameat:2:fail", 1,
       "cannot write: Input/output error", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    fixture::ScratchArchive x({.members = {{.name = "A", .data = "first"}}});
    fixture::write_file(x.work + "/A", before);
    auto run = x.qdv({"extract", "-j", "1", "-C", "work", "ARCHIVE"}, with_fault(c.fault));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, *c.err == 0 ? "" : std::string("qdv: a.qdv: A: ") + c.err + "\n");
    EXPECT_EQ(x.files(), (Contents{{"A", c.left}}));
  }
}

namespace {

// Whether every file beneath `root` holds the bytes of the member of its
// name, and nothing else stands there.
bool only_whole_members(const std::string& root, const fixture::Archive& archive) {
  for (const auto& [path, bytes] : fixture::tree_contents(root)) {
    if (bytes == "<dir>") continue;
    bool whole = false;
    for (const auto& member : archive.members) {
      std::string name = member.name;
      std::replace(name.begin(), name.end(), '\\', '/');
      whole = whole || (name == path && member.data == bytes);
    }
    if (!whole) return false;
  }
  return true;
}

} // namespace

TEST(WriteFaults, AnInterruptThatAWorkerThreadTakesStopsTheRun) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // The signal goes to the thread making a worker's tenth copy, not to the
  // thread that started the workers.
  const fixture::Archive archive = fixture::many_large_members(48);
  {
    fixture::ScratchArchive x(archive);
    auto run = x.qdv({"extract", "-j", "4", "-C", "work", "ARCHIVE"},
                     with_fault("copy:10:worker-signal:2"));
    EXPECT_EQ(run.status, 128 + 2);
    std::size_t files = 0;
    for (const auto& [path, contents] : fixture::tree_contents(x.work))
      files += contents == "<dir>" ? 0 : 1;
    EXPECT_EQ(run.err,
              "qdv: a.qdv: interrupted: " + std::to_string(files) + " of 48 members written\n");
    EXPECT_TRUE(only_whole_members(x.work, archive));
    EXPECT_LT(fixture::tree_contents(x.work).size(), archive.members.size() + 1);
  }
  Contents files;
  std::vector<std::string> names;
  for (const auto& member : archive.members) {
    names.push_back(member.name.substr(2));
    files[names.back()] = member.data;
  }
  Repack x(files);
  // Create's first thread copies members too, and on a busy host could copy
  // them all before a worker starts: it waits at its first member (its first
  // write is the archive's header) until a worker has copied one, and the
  // signal comes with that copy.
  auto run = x.create("4", names, with_fault("copy:2:after-worker,copy:1:worker-signal:2"));
  EXPECT_EQ(run.status, 128 + 2);
  EXPECT_EQ(run.err, "qdv: new.qdv: interrupted: nothing written; the archive is as it was\n");
  EXPECT_EQ(x.left(), (Contents{{"new.qdv", old_archive}}));
}

TEST(WriteFaults, OfTwoFilesThatFailAtOnceTheEarlierInTheArchiveIsReported) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // Two workers each fail a file of their own, one after the other, while
  // the other's failure is in flight: whichever fails first, the run names
  // the earlier member.
  Contents files;
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    names.push_back("F" + std::to_string(100 + i));
    files[names.back()] = std::string(500, 'x');
  }
  const char* const faults[] = {
      "pread@F110:1:pause:600,pread@F110:1:fail,pread@F150:1:pause:200,pread@F150:1:fail",
      "pread@F110:1:pause:200,pread@F110:1:fail,pread@F150:1:pause:600,pread@F150:1:fail",
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    Repack x(files);
    auto run = x.create("2", names, with_fault(fault));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qdv: tree/F110: gone while the archive was written\n" + nothing_written);
    EXPECT_EQ(x.left(), (Contents{{"new.qdv", old_archive}}));
  }
}

TEST(WriteFaults, AnInterruptInTheMiddleOfALargeMemberEndsTheRunSoon) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // A member of a gibibyte, sparse, which the host copies in many calls,
  // each made slow: the interrupt comes with the member's first call, and
  // the run must not wait for the rest. The bound is generous: run to its
  // end, the member would take several times as long.
  const std::uint64_t length = std::uint64_t{1} << 30;
  struct Case {
    const char* what;
    std::vector<std::string> words; // qdv's, or qdvextract's with "-all"
    const char* fault;
  };
  const Case cases[] = {
      {"qdvextract", {"big.qdv", "-all"}, "copy:1:signal:2,copy:2+:pause:500"},
      {"extract, one writer",
       {"extract", "-j", "1", "-C", "work", "big.qdv"},
       "copy:1:signal:2,copy:2+:pause:500"},
      {"extract, four workers",
       {"extract", "-j", "4", "-C", "work", "big.qdv"},
       "copy:1:signal:2,copy:2+:pause:500"},
      // The archive's header is its first write.
      {"create, one writer",
       {"create", "-j", "1", "-C", "tree", "new.qdv", "BIG"},
       "copy:2:signal:2,copy:3+:pause:500"},
      {"create, four workers",
       {"create", "-j", "4", "-C", "tree", "new.qdv", "BIG"},
       "copy:2:signal:2,copy:3+:pause:500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repack x(Contents{{"BIG", ""}});
    fs::resize_file(x.scratch / "tree/BIG", length);
    // The archive of it: its header, a hole, its table.
    std::string archive = fixture::build_archive({.members = {{.name = "BIG", .data = ""}}});
    fixture::put_le32(archive, 520 + 260, static_cast<std::uint32_t>(length));
    ASSERT_TRUE(fixture::write_file(x.scratch / "big.qdv", archive.substr(0, 520)));
    fs::resize_file(x.scratch / "big.qdv", 520 + length);
    std::ofstream(x.scratch / "big.qdv", std::ios::binary | std::ios::app) << archive.substr(520);

    fixture::ToolOptions tool = with_fault(c.fault);
    std::vector<std::string> words = c.words;
    if (words[0] == "big.qdv") {
      tool.directory = x.work;
      words[0] = x.scratch / "big.qdv";
    } else {
      tool.directory = x.scratch.path();
      tool.program = fixture::qdv_program;
    }
    auto started = std::chrono::steady_clock::now();
    auto run = fixture::run_tool(words, tool);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 128 + 2);
    EXPECT_TRUE(x.files().empty());
    EXPECT_EQ(fixture::read_file(x.scratch / "new.qdv"), old_archive);
  }
}

// An interrupt while an edit copies the members leaves the archive as it
// was, no temporary beside it, and says so.
TEST(WriteFaults, AnInterruptedEditSaysTheArchiveIsAsItWas) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const fixture::Archive archive = fixture::many_large_members(8);
  const std::string before = fixture::build_archive(archive);
  const std::vector<std::string> cases[] = {
      {"update", "-j", "1", "-C", "work", "ARCHIVE", "NEW"},
      {"update", "-j", "4", "-C", "work", "ARCHIVE", "NEW"},
      {"delete", "-j", "1", "ARCHIVE", archive.members[0].name},
      {"delete", "-j", "4", "ARCHIVE", archive.members[0].name},
  };
  for (const std::vector<std::string>& words : cases) {
    SCOPED_TRACE(words[0] + " -j " + words[2]);
    fixture::ScratchArchive x(archive);
    fixture::write_file(x.work + "/NEW", "new");
    // The archive's header is its first write.
    auto run = x.qdv(words, with_fault("copy:2:signal:2"));
    EXPECT_EQ(run.status, 128 + 2);
    // update says first that NEW is a member to be.
    std::string said = words[0] == "update" ? "qdv: adding 'NEW': no member of that name\n" : "";
    EXPECT_EQ(run.err,
              said + "qdv: a.qdv: interrupted: nothing written; the archive is as it was\n");
    EXPECT_TRUE(fixture::read_file(x.archive_path) == before);
    EXPECT_TRUE(x.beside() == (Contents{{"a.qdv", before}, {"work", "<dir>"}}));
  }
}
