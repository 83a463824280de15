// Copies a killed run left under hidden names, `.NAME.PROCESS-COUNT` beside
// the NAME they were on their way to: the next run that writes NAME there
// removes those whose process has ended, and says so; one whose process
// still runs is about to take its name and stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// No host runs a process of this number: Linux's are below 2^22, and
// Windows' are multiples of 4.
const std::string ended = "99999999";

const std::string removed = ": removed: a copy left by a run that ended before it took its name";

std::string hidden(const std::string& name, const std::string& process, int count) {
  return "." + name + "." + process + "-" + std::to_string(count);
}

} // namespace

TEST(Leftovers, ARunRemovesTheCopiesEndedRunsLeftForWhatItWritesAndSaysSo) {
  const std::string running = std::to_string(qdv::platform::process_id());
  const std::string long_name = std::string(230, 'L');
  struct Case {
    const char* what;
    bool qdvextract;
    std::vector<std::string> words;
    std::string directory; // beneath the scratch directory, where the name is written
    std::string name;
    std::string said_as; // the leftover's path in the message; empty: nothing is said
  };
  const Case cases[] = {
      {"update, over the archive",
       false,
       {"update", "-C", "tree", "ARCHIVE", "A"},
       "",
       "a.qdv",
       "W"},
      {"delete, over the archive", false, {"delete", "ARCHIVE", "A"}, "", "a.qdv", "W"},
      {"create, over an archive of that name",
       false,
       {"create", "-C", "tree", "tree/../made.qdv", "A"},
       "",
       "made.qdv",
       "tree/../W"},
      {"extract, over a member's file",
       false,
       {"extract", "-C", "work", "ARCHIVE"},
       "work/D",
       "B",
       "work/D/W"},
      {"extract, over a later member's file in one directory",
       false,
       {"extract", "-C", "work", "ARCHIVE"},
       "work/D",
       "C",
       "work/D/W"},
      {"extract, a name longer than a hidden name keeps",
       false,
       {"extract", "-C", "work", "ARCHIVE"},
       "work",
       long_name,
       "work/W"},
      {"extract --flat",
       false,
       {"extract", "--flat", "-C", "work", "ARCHIVE"},
       "work",
       "D_B",
       "work/W"},
      {"qdvextract, which says nothing of it", true, {"-all"}, "work", "D_B", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x({.members = {{.name = "A", .data = "a"},
                                           {.name = "D\\B", .data = "b"},
                                           {.name = "D\\C", .data = "c"},
                                           {.name = long_name, .data = "long"}}});
    fs::create_directories(x.scratch / "tree");
    fixture::write_file(x.scratch / "tree/A", "new a");
    fixture::write_file(x.scratch / "made.qdv", "an old archive");
    std::string where = x.scratch / c.directory;
    fs::create_directories(where);
    std::string kept = c.name.substr(0, 200);
    const std::string dead_copy = hidden(kept, ended, 7);
    const std::string live_copy = hidden(kept, running, 0);
    const std::string other_copy = hidden("OTHER", ended, 0);
    for (const std::string& copy : {dead_copy, live_copy, other_copy})
      fixture::write_file(where + "/" + copy, "a copy");

    fixture::ToolRun run = c.qdvextract ? x.run({c.words}) : x.qdv(c.words);
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_FALSE(fs::exists(where + "/" + dead_copy));
    EXPECT_TRUE(fs::exists(where + "/" + live_copy));
    EXPECT_TRUE(fs::exists(where + "/" + other_copy)); // no name this run wrote
    if (c.said_as.empty()) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out.find(dead_copy), std::string::npos) << run.out;
    } else {
      std::string path = c.said_as;
      path.replace(path.find('W'), 1, dead_copy);
      EXPECT_NE(run.err.find("qdv: " + path + removed), std::string::npos) << run.err;
    }
  }
}
