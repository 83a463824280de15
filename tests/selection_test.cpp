/*
 * Runs the tool over one small archive with a pattern for the beginning (-n) or the end (-e) of
 * names, and checks the announcements, the status and the files written. Both expectations are
 * built from a case's stored names, with the data looked up in the archive. Each case has a
 * ScratchArchive of its own, so no files carry over.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::lines;

namespace {

// TILESET.STI begins with TILES but not with `TILES\`, and NOTE.STI.TXT has .STI only in its
// middle, so -e must pass it over.
const fixture::Archive selectable = {.members = {
                                         {.name = "TILES\\A.STI", .data = "a"},
                                         {.name = "tiles\\sub\\B.sti", .data = "b"},
                                         {.name = "TILESET.STI", .data = "set"},
                                         {.name = "MAPS\\A.DAT", .data = "map"},
                                         {.name = "NOTE.STI.TXT", .data = "note"},
                                         {.name = "STAR.DAT", .data = "star"},
                                     }};

struct SelectionRun {
  std::vector<std::string> options;
  std::vector<std::string> extracted; // stored names, in table order
};

} // namespace

TEST(Selection, ExtractsExactlyTheMembersWhoseNamesBeginOrEndWithThePattern) {
  // `*`, `?` and `_` stand for themselves. `_A.DAT` finds nothing although the file extracted is
  // MAPS_A.DAT, as patterns meet the stored name. An empty ending fits every name.
  const SelectionRun cases[] = {
      {{"-n", "TILES"}, {"TILES\\A.STI", "tiles\\sub\\B.sti", "TILESET.STI"}},
      {{"-n", "tiles\\"}, {"TILES\\A.STI", "tiles\\sub\\B.sti"}},
      {{"-n", "maps\\a.dat"}, {"MAPS\\A.DAT"}},
      {{"-n", "TILES_"}, {}},
      {{"-n", "STAR"}, {"STAR.DAT"}},
      {{"-n", "STAR*"}, {}},
      {{"-n", "*"}, {}},
      {{"-e", "?.DAT"}, {}},
      {{"-e", "sti"}, {"TILES\\A.STI", "tiles\\sub\\B.sti", "TILESET.STI"}},
      {{"-e", ".STI"}, {"TILES\\A.STI", "tiles\\sub\\B.sti", "TILESET.STI"}},
      {{"-e", "ti"}, {"TILES\\A.STI", "tiles\\sub\\B.sti", "TILESET.STI"}},
      {{"-e", "\\a.dat"}, {"MAPS\\A.DAT"}},
      {{"-e", "_A.DAT"}, {}},
      {{"-e", "NOPE"}, {}},
      {{"-e", ""},
       {"TILES\\A.STI", "tiles\\sub\\B.sti", "TILESET.STI", "MAPS\\A.DAT", "NOTE.STI.TXT",
        "STAR.DAT"}},
  };
  for (const SelectionRun& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    fixture::ScratchArchive x(selectable);
    auto run = x.run(c.options);

    std::vector<std::string> announced;
    std::map<std::string, std::string> expected_files;
    for (const std::string& name : c.extracted) {
      announced.push_back("Extracting " + name);
      for (const fixture::Member& member : selectable.members) {
        if (member.name != name) continue;
        std::string flat = name;
        // Levels are flattened on disk: `TILES\A.STI` is written as TILES_A.STI, while the
        // announcement keeps the backslash.
        std::replace(flat.begin(), flat.end(), '\\', '_');
        expected_files[flat] = member.data;
      }
    }
    EXPECT_EQ(run.out, lines(announced));
    // Selecting nothing is a success too.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(x.files(), expected_files);
  }
}
