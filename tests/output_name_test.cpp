/*
 * Tables of stored names check how a name from an archive becomes a path on the host: flattened
 * into one file name, split into directory levels, stripped of its first levels, or merely shown
 * with slashes. Names go in as raw bytes with a length or as strings, and either separator ends a
 * level. The tests share no state and need no order. Where the answer depends on the host, the
 * expectation is picked at run time through host_is_windows.
 */
#include <gtest/gtest.h>

#include <string>

#include "qdv/host_types.h"
#include "qdv/output_name.h"

using namespace qdv;

struct OutputNameCase {
  std::string stored;
  std::string output;
  // Each row holds the answer for both kinds of host, but a run checks only the column of its own.
  // A changed rule needs both columns updated, and a run on each host to prove them.
  bool usable_on_posix;
  bool usable_on_windows;
};

TEST(FlattenEntryName, TurnsSeparatorsIntoUnderscoresAndRefusesHostNames) {
  const OutputNameCase cases[] = {
      {"TILES\\A.STI", "TILES_A.STI", true, true},
      {"plain.txt", "plain.txt", true, true},
      {"MiXeD\\CaSe", "MiXeD_CaSe", true, true},
      {"a/b\\c", "a_b_c", true, true},
      {"..\\..\\x", ".._.._x", true, true},
      {"/etc/x", "_etc_x", true, true},
      {"a/../../b", "a_.._.._b", true, true},
      {"\\", "_", true, true},
      {".hidden", ".hidden", true, true},
      {"", "", false, false},
      {".", ".", false, false},
      {"..", "..", false, false},
      {"...", "...", true, false},
      {"C:\\x", "C:_x", true, false},
      {"C:", "C:", true, false},
      {"CON", "CON", true, false},
      {std::string("\xE9\x80", 2), std::string("\xE9\x80", 2), true, true},
  };
  for (const OutputNameCase& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string output;
    bool usable = flatten_entry_name(reinterpret_cast<const unsigned char*>(c.stored.data()),
                                     c.stored.size(), output);
    // The flattened text is compared even for names that are refused: "." still comes out as "."
    // with a false result. Callers must therefore go by the result, not by whether the output is
    // empty.
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(usable, qdv::host_is_windows ? c.usable_on_windows : c.usable_on_posix);
  }
}

TEST(WindowsRefusesFileName, DrivesStreamsDevicesAndNamesWindowsWouldChange) {
  // A device name is refused in any case, also with spaces or an extension after it. COM and LPT
  // take exactly one digit, which may be a superscript as one byte (\xB9) or as UTF-8 (\xC2\xB9).
  // So "COM1" is refused while "COM10" and "LPT" pass.
  const std::pair<std::string, bool> cases[] = {
      {"C:x", true},
      {"a:b", true},
      {"stream:$DATA", true},
      {"CON", true},
      {"con", true},
      {"CoN.txt", true},
      {"CON .txt", true},
      {"NUL   ", true},
      {"AUX.tar.gz", true},
      {"PRN", true},
      {"COM1", true},
      {"com9.log", true},
      {"LPT1", true},
      {"LPT\xB9", true},
      {"COM\xB2.x", true},
      {"COM\xC2\xB3", true},
      {"x.", true},
      {"x ", true},
      {"a<b", true},
      {"a>b", true},
      {"a\"b", true},
      {"a|b", true},
      {"a?b", true},
      {"a*b", true},
      {"a\x01z", true},
      {"a\x1fz", true},
      {"", true},
      {".", true},
      {"..", true},
      {"COM0", true},
      {"COM10", false},
      {"CONSOLE", false},
      {"LPT", false},
      {"NULL.txt", false},
      {"xCON", false},
      {"CON_x", false},
      {".hidden", false},
      {"a b", false},
      {"TILES_A.STI", false},
      {"\xE9t\xE9", false},
      {"a..b", false},
      {"_etc_x", false},
      {"CONIN$", true},
      {"conout$.txt", true},
      {"LPT0.dat", true},
      {"CONIN", false},
      {"COM00", false},
      {"CONOUT$x", false},
      {"lpt\xC2\xB9 .x", true},
      {"COM\xC2\xB9\xB9", false},
      {"AUX  ", true},
  };
  // No host check here: the Windows rules give the same answers on every host, so a POSIX run
  // covers them too.
  for (const auto& [name, refused] : cases) {
    EXPECT_EQ(qdv::windows_refuses_file_name(name), refused) << name;
  }
}

TEST(SplitTreeName, LevelsAndRefusals) {
  struct Case {
    std::string stored;
    TreeVerdict verdict;
    std::vector<std::string> levels;
    std::string file;
  };
  // A drive is a letter and a colon, refused on every host. "1:x" starts with a digit, so it is no
  // drive and only Windows turns it down.
  const Case cases[] = {
      {"MAPS\\A1\\TOWN.DAT", TreeVerdict::Safe, {"MAPS", "A1"}, "TOWN.DAT"},
      {"a/b\\C.txt", TreeVerdict::Safe, {"a", "b"}, "C.txt"},
      {"README", TreeVerdict::Safe, {}, "README"},
      {"", TreeVerdict::Empty, {}, ""},
      {"..\\..\\x", TreeVerdict::BadLevel, {}, ""},
      {"\\x", TreeVerdict::LeadingSeparator, {}, ""},
      {"/etc/x", TreeVerdict::LeadingSeparator, {}, ""},
      {"C:x", TreeVerdict::Drive, {}, ""},
      {"c:\\x", TreeVerdict::Drive, {}, ""},
      {"C:", TreeVerdict::Drive, {}, ""},
      {"A\\\\B", TreeVerdict::BadLevel, {}, ""},
      {"A\\.\\B", TreeVerdict::BadLevel, {}, ""},
      {"A\\", TreeVerdict::BadLevel, {}, ""},
      {"A\\..", TreeVerdict::BadLevel, {}, ""},
      {"1:x", TreeVerdict::Safe, {}, "1:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TreePath path =
        split_tree_name(reinterpret_cast<const unsigned char*>(c.stored.data()), c.stored.size());
    bool refused_on_windows = host_is_windows && c.stored == "1:x";
    EXPECT_EQ(path.verdict, refused_on_windows ? TreeVerdict::RefusedByHost : c.verdict);
    // The levels and file of a refused name are not compared, so the empty values in those rows
    // promise nothing about what the path then holds.
    if (path.verdict == TreeVerdict::Safe) {
      EXPECT_EQ(path.levels, c.levels);
      EXPECT_EQ(path.file, c.file);
    }
  }
}

TEST(StrippedLevelsLength, TheFirstLevelsWithTheirSeparatorsOrTheWholeName) {
  struct Case {
    std::string stored;
    unsigned levels;
    std::string left; // what is left of the name
  };
  const Case cases[] = {
      {"MAPS\\A1\\TOWN.DAT", 0, "MAPS\\A1\\TOWN.DAT"},
      {"MAPS\\A1\\TOWN.DAT", 1, "A1\\TOWN.DAT"},
      {"MAPS\\A1\\TOWN.DAT", 2, "TOWN.DAT"},
      {"MAPS\\A1\\TOWN.DAT", 3, ""},
      {"MAPS\\A1\\TOWN.DAT", 200, ""},
      {"a/b\\c", 2, "c"},
      // A name ending in its separator has nothing past it.
      {"MAPS\\", 1, ""},
      // An empty level is a level: what is left is judged as a name.
      {"A\\\\B", 1, "\\B"},
      {"README", 1, ""},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + std::to_string(c.levels));
    const auto* name = reinterpret_cast<const unsigned char*>(c.stored.data());
    std::size_t stripped = stripped_levels_length(name, c.stored.size(), c.levels);
    // The length may reach the name's size but not pass it, or substr would throw. For
    // "MAPS\A1\TOWN.DAT", one level strips 5 bytes and two strip 8; 3 and 200 both stop at 16.
    EXPECT_EQ(c.stored.substr(stripped), c.left);
  }
}

TEST(TreePath, EachSeparatorASlashAndSoManyLevelsWhenAsked) {
  struct Case {
    std::string stored;
    // The file's own name counts as a level, so 3 gives all of "MAPS\A1\TOWN.DAT". A shorter path
    // ends without a slash: 2 gives "MAPS/A1".
    std::size_t levels;
    std::string path;
  };
  const Case cases[] = {
      {"MAPS\\A1\\TOWN.DAT", all_levels, "MAPS/A1/TOWN.DAT"},
      {"MAPS\\A1\\TOWN.DAT", 1, "MAPS"},
      {"MAPS\\A1\\TOWN.DAT", 2, "MAPS/A1"},
      {"MAPS\\A1\\TOWN.DAT", 3, "MAPS/A1/TOWN.DAT"},
      {"a/b\\C.txt", all_levels, "a/b/C.txt"},
      {"README", 1, "README"},
      // Nothing is judged: the path of a name no extraction takes is shown.
      {"..\\x", all_levels, "../x"},
      {"", all_levels, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + std::to_string(c.levels));
    EXPECT_EQ(tree_path(c.stored, c.levels), c.path);
  }
}
