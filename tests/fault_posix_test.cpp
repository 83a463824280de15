// Faults that only a host call going wrong at the right moment shows: reads
// of the table or of the read-ahead window that fail or end early, a close
// that fails, a file that changes between planning and copying, an
// interrupt just before an archive takes its name, and kills at every step
// of writing a member or an archive. The fault injector is loaded into the
// tool (see support/fault_shim.cpp); where the build cannot load it (a
// static cross build) these tests skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A kill while an archive is written, and whether the new one stood in
// place by then.
struct KillCase {
  const char* when;
  const char* fault;
  bool replaced;
};

fixture::Archive three_members() {
  return {.members = {{.name = "A", .data = "first"},
                      {.name = "B", .data = "second"},
                      {.name = "C", .data = "third"}}};
}

// Files in `tree` to make `new.qdv` of, over an old archive of that name.
struct Repack : fixture::ScratchArchive {
  explicit Repack(const Contents& files) : ScratchArchive(std::string{}) {
    fs::create_directory(scratch / "tree");
    for (const auto& [name, bytes] : files)
      fixture::write_file(scratch / ("tree/" + name), bytes);
    fixture::write_file(scratch / "new.qdv", "the old archive");
  }
  fixture::ToolRun create(const std::vector<std::string>& paths, fixture::ToolOptions tool) const {
    std::vector<std::string> words{"create", "-C", "tree", "new.qdv"};
    words.insert(words.end(), paths.begin(), paths.end());
    return qdv(words, tool);
  }
  // The old archive as it was, and no temporary file beside it.
  bool untouched() const {
    return beside() ==
           Contents{
               {"a.qdv", ""}, {"new.qdv", "the old archive"}, {"tree", "<dir>"}, {"work", "<dir>"}};
  }
};

} // namespace

TEST(Faults, TableReadsThatFailOrEndEarlyAreADamagedArchive) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // The header is the first read and the first table block the second; a
  // table of more than one block has its second block third.
  fixture::Archive long_table;
  for (int i = 0; i < 1500; ++i)
    long_table.members.push_back({.name = "M" + std::to_string(i), .data = ""});
  std::string first_block;
  for (int i = 0; i < 1024; ++i)
    first_block += "M" + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    fixture::Archive archive;
    std::string fault;
    std::string listed; // by qdvextract before it stops
    std::string reason; // in qdv's message
  };
  const Case cases[] = {
      {"the header fails", three_members(), "pread:1:fail", "",
       "damaged archive: the header could not be read"},
      {"the table fails", three_members(), "pread:2:fail", "",
       "damaged archive: the entry table could not be read to its end"},
      {"the table ends early", three_members(), "pread:2:eof", "",
       "damaged archive: the entry table could not be read to its end"},
      {"a later block fails", long_table, "pread:3:fail", first_block,
       "damaged archive: the entry table could not be read to its end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(c.archive);
    fixture::ToolRun listed = x.run_beside({}, with_fault(c.fault));
    EXPECT_EQ(listed.status, 255);
    EXPECT_EQ(listed.out, c.listed + "Damaged archive a.qdv\n");
    fixture::ToolRun qdv = x.qdv({"list", "ARCHIVE"}, with_fault(c.fault));
    EXPECT_EQ(qdv.status, 2);
    EXPECT_EQ(qdv.err, "qdv: a.qdv: " + c.reason + "\n");
  }
}

TEST(Faults, AReadThatComesBackHalfFullIsReadOnToTheEnd) {
  SKIP_WITHOUT_FAULT_INJECTION();
  fixture::ScratchArchive x(three_members());
  for (const char* fault : {"pread:1:half", "pread:2:half", "pread:3:half"}) {
    SCOPED_TRACE(fault);
    fs::remove_all(x.work);
    fs::create_directory(x.work);
    fixture::ToolRun run = x.run({"-all"}, with_fault(fault));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(x.files(), (Contents{{"A", "first"}, {"B", "second"}, {"C", "third"}}));
  }
}

TEST(Faults, ReadAheadWindowThatFailsIsReadAgainForTheMemberAlone) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // The third read is the window over the first member; when it fails, the
  // member alone is read; when that fails too, or the window ends at once,
  // the member is damaged and the rest still come out exact.
  struct Case {
    const char* fault;
    int status;
    std::string out;
    Contents files;
  };
  const std::string all = "Extracting A\nExtracting B\nExtracting C\n";
  const Case cases[] = {
      {"pread:3:fail", 0, all, {{"A", "first"}, {"B", "second"}, {"C", "third"}}},
      {"pread:3:fail,pread:4:fail",
       1,
       "Extracting A\nDamaged member A\nExtracting B\nExtracting C\n",
       {{"A", ""}, {"B", "second"}, {"C", "third"}}},
      {"pread:3:eof",
       1,
       "Extracting A\nDamaged member A\nExtracting B\nExtracting C\n",
       {{"A", ""}, {"B", "second"}, {"C", "third"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fixture::ScratchArchive x(three_members());
    fixture::ToolRun run = x.run({"-all"}, with_fault(c.fault));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(x.files(), c.files);
  }
}

TEST(Faults, ACloseThatFailsLeavesNoFileOfTheMember) {
  SKIP_WITHOUT_FAULT_INJECTION();
  fixture::ScratchArchive x(three_members());
  fixture::ToolRun flat = x.run({"-all"}, with_fault("close:1:fail"));
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(flat.out, "Extracting A\nCannot write A\nExtracting B\nExtracting C\n");
  EXPECT_EQ(x.files(), (Contents{{"B", "second"}, {"C", "third"}}));

  for (const char* layout : {"--flat", "--verbose"}) {
    SCOPED_TRACE(layout);
    fs::remove_all(x.work);
    fs::create_directory(x.work);
    fixture::write_file(x.work + "/A", "the file before");
    fixture::ToolRun run =
        x.qdv({"extract", layout, "-C", "work", "ARCHIVE"}, with_fault("close:1:fail"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qdv: a.qdv: A: cannot write: Input/output error\n");
    // The file before is gone, replaced by the new one before the close
    // failed; that one stays, reported, rather than leave nothing at all.
    EXPECT_EQ(x.files(), (Contents{{"A", "first"}, {"B", "second"}, {"C", "third"}}));
  }
}

TEST(Faults, AFileThatChangesBetweenPlanningAndCopyingStopsTheArchive) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // The file is cut to nothing after it was planned, as the header is
  // written; among many, it is copied while other workers copy the rest.
  Contents many;
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    names.push_back("F");
    names.back() += std::to_string(100 + i);
    many[names.back()] = std::string(i % 5 == 0 ? 200000 : 500, 'x');
  }
  std::vector<std::string> many_workers = names;
  many_workers.insert(many_workers.begin(), {"-j", "16"});
  struct Case {
    const char* what;
    Contents files;
    std::vector<std::string> words;
    std::string cut;
  };
  const Case cases[] = {
      {"two files", {{"A", "first"}, {"B", "second"}}, {"A", "B"}, "B"},
      {"a small file among many, 16 workers", many, many_workers, "F137"},
      {"a large file among many, 16 workers", many, many_workers, "F135"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Repack x(c.files);
    std::string cut = "tree/"; // appended: GCC 12 warns falsely on "tree/" + ... at -O3
    cut += c.cut;
    fixture::ToolRun run = x.create(c.words, with_fault("copy:1:truncate:" + (x.scratch / cut)));
    EXPECT_EQ(run.status, 2);
    std::string said = "qdv: ";
    said += cut;
    EXPECT_EQ(run.err, said + ": changed while the archive was written\n" +
                           "qdv: new.qdv: nothing written\n");
    EXPECT_TRUE(x.untouched());
  }
}

TEST(Faults, AnInterruptJustBeforeTheArchiveTakesItsNameLeavesTheOldOne) {
  SKIP_WITHOUT_FAULT_INJECTION();
  Repack x(Contents{{"A", "first"}});
  // The archive's own sync is the last step before it takes the name.
  fixture::ToolRun run = x.create({"A"}, with_fault("fsync:1:signal:2"));
  EXPECT_EQ(run.status, 128 + 2);
  EXPECT_TRUE(x.untouched());
}

TEST(Faults, AKillAtAnyStepOfExtractionLeavesNoPartialFileUnderAMembersName) {
  SKIP_WITHOUT_FAULT_INJECTION();
  // A member large enough for the host's copy, then a small one from the
  // window; a file of the large one's name stands in the target.
  const std::string big(1 << 20, 'b');
  fixture::Archive archive{
      .members = {{.name = "BIG", .data = big}, {.name = "SMALL", .data = "s"}}};
  struct Case {
    const char* when;
    const char* fault;
    Contents left;
  };
  const Contents untouched{{"BIG", "the file before"}};
  const Case cases[] = {
      {"before the large member", "copy:1:stop", untouched},
      {"halfway through it", "copy:1:half,copy:2:stop", untouched},
      {"when it is whole but has no name", "linkat:1:stop", untouched},
      {"after it, before the small one", "copy:2:stop", {{"BIG", big}}},
  };
  for (const char* layout : {"--flat", "--verbose"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout) + ", " + c.when);
      fixture::ScratchArchive x(archive);
      fixture::write_file(x.work + "/BIG", "the file before");
      fixture::ToolOptions options = with_fault(c.fault);
      options.kill_when_stopped = true;
      // One writer, so that the steps come in this order.
      fixture::ToolRun run =
          x.qdv({"extract", "-j", "1", layout, "-C", "work", "ARCHIVE"}, options);
      EXPECT_EQ(run.status, 128 + 9);
      EXPECT_EQ(x.files(), c.left);
    }
  }
}

TEST(Faults, AKillAtAnyStepOfCreateLeavesTheOldArchiveOrTheWholeNewOne) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const std::string big(1 << 20, 'b');
  const KillCase cases[] = {
      {"before anything is written", "copy:1:stop", false},
      {"halfway through the large member", "copy:2:half,copy:3:stop", false},
      {"whole and synced, before it takes the name", "fsync:1:stop", false},
      {"after it took the name", "fsync:2:stop", true},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.when);
    Repack x({{"BIG", big}, {"SMALL", "s"}});
    fixture::ToolRun run = x.create({"BIG", "SMALL"}, killed_at(c.fault));
    EXPECT_EQ(run.status, 128 + 9);
    if (c.replaced) {
      EXPECT_EQ(x.beside().size(), 4u); // no temporary file
      EXPECT_EQ(x.qdv({"cat", "new.qdv", "BIG"}).out, big);
      EXPECT_EQ(x.qdv({"cat", "new.qdv", "SMALL"}).out, "s");
    } else {
      EXPECT_TRUE(x.untouched());
    }
  }
}

TEST(Faults, AKillAtAnyStepOfUpdateLeavesTheOldArchiveOrTheWholeNewOne) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const std::string big(1 << 20, 'b');
  fixture::Archive archive{
      .members = {{.name = "BIG", .data = big}, {.name = "SMALL", .data = "s"}}, .junk = true};
  fixture::Archive updated = archive;
  updated.members[1].data = "updated";
  // Writes and copies into the new archive: the header, the kept member,
  // the file, the table.
  const KillCase cases[] = {
      {"before anything is written", "copy:1:stop", false},
      {"halfway through the kept member", "copy:2:half,copy:3:stop", false},
      {"while the file goes in", "copy:3:stop", false},
      {"whole and synced, before it takes the name", "fsync:1:stop", false},
      {"after it took the name", "fsync:2:stop", true},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.when);
    fixture::ScratchArchive x(archive);
    fixture::write_file(x.work + "/SMALL", "updated");
    fixture::ToolRun run = x.qdv({"update", "-C", "work", "ARCHIVE", "SMALL"}, killed_at(c.fault));
    EXPECT_EQ(run.status, 128 + 9);
    EXPECT_TRUE(fixture::read_file(x.archive_path) ==
                fixture::build_archive(c.replaced ? updated : archive));
    EXPECT_EQ(x.beside().size(), 2u); // the archive and work: no temporary file
  }
}

namespace {

// The files beneath work/D are all whole members, and nothing else stands
// there (no partial file, no temporary one).
void expect_only_whole_members(const fixture::ScratchArchive& x, const fixture::Archive& archive) {
  for (const auto& [name, bytes] : fixture::directory_contents(x.work + "/D")) {
    SCOPED_TRACE(name);
    bool whole = false;
    for (const auto& member : archive.members)
      whole = whole || (member.name == std::string("D\\") + name && member.data == bytes);
    EXPECT_TRUE(whole);
  }
}

// `out` holds the first names of the table, in its order, one a line.
void expect_first_names(const std::string& out, const fixture::Archive& archive,
                        std::size_t at_least) {
  std::string expected;
  std::size_t names = 0;
  for (const auto& member : archive.members) {
    if (expected.size() >= out.size()) break;
    expected += member.name + "\n";
    ++names;
  }
  EXPECT_EQ(out, expected);
  EXPECT_GE(names, at_least);
}

// The plain files beneath `root`.
std::size_t files_in(const std::string& root) {
  std::size_t files = 0;
  for (const auto& [path, contents] : fixture::tree_contents(root))
    files += contents == "<dir>" ? 0 : 1;
  return files;
}

} // namespace

TEST(Faults, AnInterruptWhileManyWorkersWriteLeavesOnlyWholeFiles) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const fixture::Archive archive = fixture::many_large_members(64);
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    fixture::ScratchArchive x(archive);
    auto run = x.qdv({"extract", "-v", "-j", jobs, "-C", "work", "ARCHIVE"},
                     with_fault("copy:20:signal:2"));
    EXPECT_EQ(run.status, 128 + 2);
    // As many members as it says it wrote stand whole.
    EXPECT_EQ(run.err, "qdv: a.qdv: interrupted: " + std::to_string(files_in(x.work)) +
                           " of 64 members written\n");
    expect_only_whole_members(x, archive);
    expect_first_names(run.out, archive, 20);
  }
}

TEST(Faults, AKillWhileManyWorkersWriteLeavesOnlyWholeFiles) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const fixture::Archive archive = fixture::many_large_members(64);
  for (const char* fault : {"copy:5:stop", "copy:30:half,copy:31:stop", "linkat:12:stop"}) {
    SCOPED_TRACE(fault);
    fixture::ScratchArchive x(archive);
    auto run = x.qdv({"extract", "-j", "8", "-C", "work", "ARCHIVE"}, killed_at(fault));
    EXPECT_EQ(run.status, 128 + 9);
    expect_only_whole_members(x, archive);
  }
}

TEST(Faults, VerboseNamesReachAPipeBeforeTheirMembersAreWritten) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const fixture::Archive archive = fixture::many_large_members(6);
  // One writer: the second member's copy is the second copy.
  {
    fixture::ScratchArchive x(archive);
    auto run =
        x.qdv({"extract", "-v", "-j", "1", "-C", "work", "ARCHIVE"}, killed_at("copy:2:stop"));
    EXPECT_EQ(run.status, 128 + 9);
    EXPECT_EQ(run.out, "D\\0\nD\\1\n");
  }
  // Many: whichever two members are being copied, their names are out.
  fixture::ScratchArchive x(archive);
  auto run = x.qdv({"extract", "-v", "-j", "8", "-C", "work", "ARCHIVE"}, killed_at("copy:2:stop"));
  EXPECT_EQ(run.status, 128 + 9);
  expect_first_names(run.out, archive, 2);
}

// A kill between the two steps that put a file in place over another (its
// link to a hidden name, then the rename over the old file) leaves the
// whole copy under its hidden name: the next run over the tree removes each
// such copy, says so, and leaves the tree as the archive has it.
TEST(Faults, CopiesThatKillsOfExtractLeaveOverATreeAreGoneAfterTheNextRun) {
  SKIP_WITHOUT_FAULT_INJECTION();
  fixture::Archive archive;
  Contents expected;
  for (int level = 0; level < 3; ++level) {
    for (int file = 0; file < 100; ++file) {
      std::string name = "D" + std::to_string(level) + "/F" + std::to_string(file);
      archive.members.push_back({.name = name, .data = "new " + name});
      expected[name] = "new " + name;
    }
  }
  auto tree = [](const std::string& root) {
    Contents found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file()) found[fs::relative(entry.path(), root).generic_string()] = "";
    return found;
  };
  // The rename of the first member, of one well on, and of one near the end.
  for (long nth : {1, 90, 280}) {
    SCOPED_TRACE("killed at rename " + std::to_string(nth));
    fixture::ScratchArchive x(archive);
    for (const auto& [name, bytes] : expected) {
      fs::create_directories(fs::path(x.work + "/" + name).parent_path());
      ASSERT_TRUE(fixture::write_file(x.work + "/" + name, "old"));
    }
    fixture::ToolRun killed = x.qdv({"extract", "-j", "8", "-C", "work", "ARCHIVE"},
                                    killed_at("renameat:" + std::to_string(nth) + ":stop"));
    EXPECT_EQ(killed.status, 128 + 9);
    std::size_t copies = 0;
    for (const auto& [path, bytes] : tree(x.work))
      copies += fs::path(path).filename().string().front() == '.';
    EXPECT_GE(copies, 1u);

    fixture::ToolRun again = x.qdv({"extract", "-j", "8", "-C", "work", "ARCHIVE"});
    EXPECT_EQ(again.status, 0);
    std::size_t said = 0;
    for (std::size_t at = again.err.find(": removed: "); at != std::string::npos;
         at = again.err.find(": removed: ", at + 1))
      ++said;
    EXPECT_EQ(said, copies) << again.err;
    Contents written;
    for (const auto& [path, bytes] : tree(x.work))
      written[path] = fixture::read_file(x.work + "/" + path);
    EXPECT_EQ(written, expected);
  }
}

// The same for an archive a rewrite replaces.
TEST(Faults, TheCopyThatAKillOfARewriteLeavesIsGoneAfterTheNextRewrite) {
  SKIP_WITHOUT_FAULT_INJECTION();
  fixture::ScratchArchive x(three_members());
  fixture::ToolRun killed = x.qdv({"delete", "ARCHIVE", "A"}, killed_at("renameat:1:stop"));
  EXPECT_EQ(killed.status, 128 + 9);
  Contents left = x.beside();
  EXPECT_EQ(left.size(), 3u); // a.qdv, work and the copy
  std::string copy;
  for (const auto& [name, bytes] : left)
    if (name.front() == '.') copy = name;
  ASSERT_EQ(copy.rfind(".a.qdv.", 0), 0u) << copy;

  fixture::ToolRun again = x.qdv({"delete", "ARCHIVE", "B"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "qdv: " + copy +
                           ": removed: a copy left by a run that ended before it took its name\n");
  EXPECT_EQ(x.beside().size(), 2u);
  EXPECT_EQ(x.qdv({"list", "ARCHIVE"}).out, "A\nC\n");
}

namespace {

// Whether `name` is the hidden directory a run into `target` builds in.
bool is_hidden_tree_of(const std::string& name, const std::string& target) {
  std::string start = "." + target + "\\";
  return name.rfind(start, 0) == 0 && name.size() > start.size() &&
         name.find_first_not_of("0123456789", start.size()) == std::string::npos;
}

} // namespace

// A run into a directory not there yet builds the tree in a hidden
// directory beside it and renames that into place at the end: a kill at any
// step before leaves neither the directory nor any member's name, and the
// next run to the same directory removes what the killed one left, says so,
// and puts the whole tree in place.
TEST(Faults, AKillOfARunIntoANewDirectoryLeavesOnlyWhatTheNextRunRemoves) {
  SKIP_WITHOUT_FAULT_INJECTION();
  fixture::Archive archive;
  Contents expected;
  for (int level = 0; level < 3; ++level) {
    expected["D" + std::to_string(level)] = "<dir>";
    for (int file = 0; file < 30; ++file) {
      std::string name = "D" + std::to_string(level) + "/F" + std::to_string(file);
      archive.members.push_back({.name = name, .data = "bytes of " + name});
      expected[name] = "bytes of " + name;
    }
  }
  // Every member is one exclusive create and one write; the last step is
  // the rename of the tree, which has the permissions it keeps by then.
  struct Case {
    const char* fault;
    unsigned mode; // of the hidden directory; the umask is 022
  };
  const Case cases[] = {{"create:1:stop", 0700},
                        {"create:45:stop", 0700},
                        {"copy:30:half,copy:31:stop", 0700},
                        {"create:90:stop", 0700},
                        {"renameat:1:stop", 0755}};
  for (const char* jobs : {"1", "8"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.fault) + " at -j " + jobs);
      fixture::ScratchArchive x(archive);
      fixture::ToolOptions tool = killed_at(c.fault);
      tool.umask = 022;
      fixture::ToolRun killed = x.qdv({"extract", "-j", jobs, "-C", "fresh", "ARCHIVE"}, tool);
      EXPECT_EQ(killed.status, 128 + 9);
      Contents left = x.beside();
      left.erase("a.qdv");
      left.erase("work");
      ASSERT_EQ(left.size(), 1u) << left.begin()->first;
      std::string hidden = left.begin()->first;
      EXPECT_TRUE(is_hidden_tree_of(hidden, "fresh")) << hidden;
      struct stat building {};
      ASSERT_EQ(stat((x.scratch / hidden).c_str(), &building), 0);
      EXPECT_EQ(building.st_mode & 07777, c.mode);
      EXPECT_TRUE(fs::is_empty(x.work));

      fixture::ToolRun again = x.qdv({"extract", "-j", jobs, "-C", "fresh", "ARCHIVE"});
      EXPECT_EQ(again.status, 0);
      EXPECT_EQ(again.err, "qdv: " + hidden +
                               ": removed: a tree left by a run that ended before it put the "
                               "tree in place\n");
      EXPECT_EQ(fixture::tree_contents(x.scratch / "fresh"), expected);
      EXPECT_EQ(x.beside().size(), 3u); // a.qdv, fresh and work
    }
  }
}

TEST(Faults, AnInterruptOfARunIntoANewDirectoryLeavesNothing) {
  SKIP_WITHOUT_FAULT_INJECTION();
  const fixture::Archive archive = fixture::many_large_members(16);
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    fixture::ScratchArchive x(archive);
    auto run =
        x.qdv({"extract", "-j", jobs, "-C", "fresh", "ARCHIVE"}, with_fault("copy:6:signal:2"));
    EXPECT_EQ(run.status, 128 + 2);
    EXPECT_EQ(run.err, "qdv: a.qdv: interrupted: nothing written; fresh was not made\n");
    EXPECT_EQ(x.beside().size(), 2u); // a.qdv and work
  }
}
