// Edits of one archive at once, end to end: qdv update, delete and create
// each hold the archive's name from the read to the rename, so that none is
// lost; --no-wait fails at once; and an archive replaced meanwhile by a
// program that took no lock is never written over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;
namespace platform = qdv::platform;

namespace {

fixture::Archive base_archive() { return {.members = {{.name = "BASE", .data = "base"}}}; }

fixture::ToolOptions beside(const fixture::ScratchArchive& x) {
  return {.program = fixture::qdv_program, .directory = x.scratch.path()};
}

// The lock that every edit of `name` beside the archive takes, held by the
// test as another edit under way would hold it.
class HeldLock {
public:
  HeldLock(const fixture::ScratchArchive& x, const char* name) {
    EXPECT_EQ(platform::open_directory(x.scratch.path().c_str(), &directory_), 0);
    taken_ = platform::lock_for_editing(directory_, name, false, &lock_).outcome ==
             platform::LockOutcome::Taken;
  }
  ~HeldLock() { release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool taken() const { return taken_; }
  void release() { platform::unlock_editing(lock_); }

private:
  qdv::Directory directory_;
  platform::EditLock lock_;
  bool taken_ = false;
};

// Waits (a minute at most) until the edit of `name` has made its
// temporary file, and so has learnt what stands at the name: a hidden file
// of its own beside it.
bool temporary_made(const fixture::ScratchArchive& x, const char* name) {
  const std::string hidden = std::string(".") + name + ".";
  for (int tries = 0; tries < 6000; ++tries) {
    for (const auto& [entry, contents] : x.beside()) {
      if (entry.rfind(hidden, 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Puts `archive` at `name` beside the scratch archive in one rename, as an
// edit puts its new archive in place.
void replace_with(const fixture::ScratchArchive& x, const char* name,
                  const fixture::Archive& archive) {
  std::string aside = x.scratch / "replacement.tmp";
  fixture::write_file(aside, fixture::build_archive(archive));
  std::error_code error;
  fs::rename(aside, x.scratch / name, error);
  EXPECT_FALSE(error) << error.message();
}

std::vector<std::string> sorted_names(const fixture::ScratchArchive& x, const char* name) {
  std::string listed = x.qdv({"list", name}).out;
  std::vector<std::string> names;
  for (std::size_t start = 0; start < listed.size();) {
    std::size_t end = listed.find('\n', start);
    std::string line = listed.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
    start = end == std::string::npos ? listed.size() : end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::string waiting = "qdv: a.qdv: waiting for another edit to finish";

// "N1", "member 1": appended, as a literal before a temporary string trips
// a false warning of GCC 12 at -O3.
std::string numbered(const char* stem, int number) {
  std::string text = stem;
  text += std::to_string(number);
  return text;
}

} // namespace

TEST(QdvEditLock, EightUpdatesAtOnceKeepAllEight) {
  // Without the lock, the last rename wins and most of the eight are lost
  // in every round. Under an emulator every start is slow: fewer there.
#ifdef QDV_TOOL_EMULATOR
  const int rounds = 3;
#else
  const int rounds = qdv::host_is_windows ? 3 : 10;
#endif
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(numbered("round ", round));
    fixture::ScratchArchive x(base_archive());
    std::vector<std::string> expected = {"BASE"};
    for (int i = 1; i <= 8; ++i) {
      fixture::write_file(x.work + "/" + numbered("N", i), numbered("member ", i));
      expected.push_back(numbered("N", i));
    }
    std::vector<std::unique_ptr<fixture::StartedTool>> edits;
    for (int i = 1; i <= 8; ++i) {
      edits.push_back(std::make_unique<fixture::StartedTool>(
          std::vector<std::string>{"update", "-C", "work", "a.qdv", numbered("N", i)}, beside(x)));
    }
    for (int i = 1; i <= 8; ++i) {
      fixture::ToolRun run = edits[static_cast<std::size_t>(i - 1)]->finish();
      EXPECT_EQ(run.status, 0) << run.err;
      std::string added = "qdv: adding '" + numbered("N", i) + "': no member of that name\n";
      EXPECT_TRUE(run.err == fixture::as_printed(added) ||
                  run.err == fixture::as_printed(waiting + "\n" + added))
          << run.err;
    }
    EXPECT_EQ(sorted_names(x, "a.qdv"), expected);
    EXPECT_EQ(x.qdv({"cat", "a.qdv", "N5"}).out, "member 5");
  }
}

TEST(QdvEditLock, NoWaitFailsAtOnceWhileAnotherEditIsUnderWay) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* locked; // the name the other edit holds
  };
  const Case cases[] = {
      {"update", {"update", "--no-wait", "-C", "work", "a.qdv", "N"}, "a.qdv"},
      {"delete", {"delete", "--no-wait", "a.qdv", "BASE"}, "a.qdv"},
      {"create over the archive", {"create", "--no-wait", "-C", "work", "a.qdv", "N"}, "a.qdv"},
      {"create of an archive not there yet, which the other edit is making",
       {"create", "--no-wait", "-C", "work", "new.qdv", "N"},
       "new.qdv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(base_archive());
    fixture::write_file(x.work + "/N", "n");
    auto before = x.beside();
    HeldLock other(x, c.locked);
    ASSERT_TRUE(other.taken());
    auto run = x.qdv(c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, fixture::as_printed("qdv: " + std::string(c.locked) +
                                           ": another edit is under way; not waiting "
                                           "(--no-wait)\n"));
    EXPECT_TRUE(x.beside() == before);
  }
}

TEST(QdvEditLock, AWaitingEditReadsTheArchiveTheEditBeforeItLeft) {
  // The edit under way puts a new archive in place and lets go: the one
  // that waited edits that archive, not the one it first found there.
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> after;
    std::string said; // after the wait
  };
  const Case cases[] = {
      {"update",
       {"update", "-C", "work", "a.qdv", "N"},
       {"BASE", "EARLIER", "N"},
       "qdv: adding 'N': no member of that name\n"},
      {"delete", {"delete", "a.qdv", "BASE"}, {"EARLIER"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(base_archive());
    fixture::write_file(x.work + "/N", "n");
    HeldLock other(x, "a.qdv");
    ASSERT_TRUE(other.taken());
    fixture::StartedTool edit(c.words, beside(x));
    bool waited = edit.error_has(waiting);
    if (waited) {
      replace_with(x, "a.qdv",
                   {.members = {{.name = "BASE", .data = "base"},
                                {.name = "EARLIER", .data = "the edit before"}}});
    }
    // Let go on every path, or the edit would wait for ever.
    other.release();
    fixture::ToolRun run = edit.finish();
    EXPECT_TRUE(waited) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, fixture::as_printed(waiting + "\n" + c.said));
    EXPECT_EQ(sorted_names(x, "a.qdv"), c.after);
  }
}

TEST(QdvEditLock, AnArchiveReplacedByAProgramThatTookNoLockIsNotWrittenOver) {
  // The edit reads its list from standard input, and so waits, the
  // archive's name held and its temporary made, while the other program
  // puts its archive there. The temporary has a hidden name, which shows
  // when it is made: always on Windows, elsewhere when the fault injector
  // refuses an unnamed one.
  fixture::ToolOptions tool;
  if (!qdv::host_is_windows) {
    if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
    tool.fault = "tmpfile:1:fail:95";
  }
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* archive;
    const char* said = ""; // before the trouble
  };
  std::vector<Case> cases = {
      {"create over an archive", {"create", "-C", "work", "-T", "-", "a.qdv"}, "a.qdv"},
      {"create where none stood", {"create", "-C", "work", "-T", "-", "new.qdv"}, "new.qdv"},
  };
  // Windows replaces no file that is open, as the archive update reads is.
  if (!qdv::host_is_windows) {
    cases.push_back({"update",
                     {"update", "-C", "work", "-T", "-", "a.qdv"},
                     "a.qdv",
                     "qdv: adding 'N': no member of that name\n"});
  }
  const fixture::Archive theirs = {.members = {{.name = "THEIRS", .data = "other program"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(base_archive());
    fixture::write_file(x.work + "/N", "n");
    tool.program = fixture::qdv_program;
    tool.directory = x.scratch.path();
    fixture::StartedTool edit(c.words, tool);
    ASSERT_TRUE(temporary_made(x, c.archive)) << edit.finish().err;
    replace_with(x, c.archive, theirs);
    edit.write_input("N\n");
    fixture::ToolRun run = edit.finish();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              fixture::as_printed(std::string(c.said) + "qdv: " + std::string(c.archive) +
                                  ": changed by another program during this edit; this "
                                  "edit was not written\n" +
                                  (c.words[0] == std::string("create")
                                       ? "qdv: " + std::string(c.archive) + ": nothing written\n"
                                       : std::string())));
    EXPECT_TRUE(fixture::read_file(x.scratch / c.archive) == fixture::build_archive(theirs));
    // Nothing of the edit is left beside them.
    auto left = x.beside();
    for (const char* made : {"work", "a.qdv", c.archive})
      left.erase(made);
    EXPECT_TRUE(left.empty());
  }
}
