// Faults on the way an archive or a member is written, made at the moment
// they matter by the fault injector (see support/fault_shim.cpp): files that
// change between planning and copying, writes, syncs, links, renames and
// closes that fail at each step, a host without unnamed files, a hidden
// name that is taken, interrupts that reach a worker thread or come in the
// middle of a large member, and two sources failing at once. Each case
// checks the status, the message and what is left on the disk. Where the
// build cannot load the injector (a static cross build) these tests skip.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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
                          const fixture::ToolOptions& tool) const {
    std::vector<std::string> words{"create", "-j", jobs, "-C", "tree", "new.qdv"};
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

TEST(WriteFaults, AFileThatChangesBeforeItsBytesAreTakenStopsTheArchive) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // A file planned at one length must be that length when it is opened and
  // must hold that many bytes as they are read: grown, shrunk or cut to
  // nothing at either step, it stops the archive and the old one stays. A
  // file that grows once its bytes are being taken is stored as it stood
  // when opened (the bytes after its planned length are not its member's),
  // as the table's last rows say.
  const ChangeCase cases[] = {
      {"a small file grows before its open", "S5", "open@S5:1:grow:{PATH}", true},
      {"a small file shrinks before its open", "S5", "open@S5:1:shrink:{PATH}", true},
      {"a small file is cut before its open", "S5", "open@S5:1:truncate:{PATH}", true},
      {"a small file shrinks as it is read", "S5", "pread@S5:1:shrink:{PATH}", true},
      {"a small file is cut as it is read", "S5", "pread@S5:1:truncate:{PATH}", true},
      {"the large file grows before its open", "BIG", "open@BIG:1:grow:{PATH}", true},
      {"the large file shrinks before its open", "BIG", "open@BIG:1:shrink:{PATH}", true},
      {"the large file is cut as its copy starts", "BIG", "copy@BIG:1:truncate:{PATH}", true},
      {"the large file shrinks halfway through its copy", "BIG",
       "copy@BIG:1:half,copy@BIG:2:shrink:{PATH}", true},
      {"the large file is cut halfway through its copy", "BIG",
       "copy@BIG:1:half,copy@BIG:2:truncate:{PATH}", true},
      {"a small file grows as it is read", "S5", "pread@S5:1:grow:{PATH}", false},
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
      auto run = x.create(jobs, small_and_big_order(), with_fault(rule_for(c.fault, path)));
      if (c.stops) {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err,
                  std::string("qdv: tree/") + c.file + ": changed while the archive was written\n");
        EXPECT_EQ(x.left(), (Contents{{"new.qdv", old_archive}}));
      } else {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(x.made() == whole);
        EXPECT_EQ(x.left().size(), 1u);
      }
    }
  }
}

TEST(WriteFaults, AFileThatChangesBeforeUpdateTakesItsBytesStopsTheUpdate) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // The archive keeps a large member; the files are a small one in place of
  // a member and a large new one.
  const fixture::Archive before{.members = {{.name = "KEPT", .data = big},
                                            {.name = "SMALL", .data = "old small"}},
                                .junk = true};
  const ChangeCase cases[] = {
      {"a file grows before its open", "SMALL", "open@SMALL:1:grow:{PATH}", true},
      {"a file shrinks before its open", "LARGE", "open@LARGE:1:shrink:{PATH}", true},
      {"a file is cut before its open", "SMALL", "open@SMALL:1:truncate:{PATH}", true},
      {"a file is cut as its copy starts", "SMALL", "copy@SMALL:1:truncate:{PATH}", true},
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
    auto run = x.qdv({"update", "-C", "work", "ARCHIVE", "SMALL", "LARGE"},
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
