// What a Windows host gives names, streams and locks that Linux does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>

#include "platform/host.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::lines;

TEST(WindowsHost, NamesWithAMeaningToWindowsAreRefusedAndNothingIsCreated) {
  // Device names count in any letter case and with an extension, as in con.txt. The literal
  // holding \x01 is split because b is a hex digit and would otherwise be absorbed into the
  // escape.
  const std::vector<std::string> hazards = {
      "C:x",
      "a:b",
      "CON",
      "con.txt",
      "NUL ",
      "Aux.Dat.Bak",
      "prn",
      "COM1.dat",
      "lpt9",
      "COM\xB9",
      "lpt\xB3.txt",
      "x.",
      "x ",
      "a<b",
      "a>b",
      "a|b",
      "a?b",
      "a*b",
      "a\"b",
      "a\x01"
      "b",
      "tab\there",
  };
  fixture::Archive archive;
  std::vector<std::string> expected;
  for (const std::string& name : hazards) {
    archive.members.push_back({.name = name, .data = "hazard"});
    // The progress line comes before the refusal, and the run then moves on to the next member.
    expected.push_back("Extracting " + name);
    expected.push_back("Cannot write " + name);
  }
  // This name merely begins with CON, so it must still extract. Being last, it also proves that
  // earlier refusals do not stop the run, though the status is still 1.
  archive.members.push_back({.name = "CONSOLE.TXT", .data = "fine"});
  expected.push_back("Extracting CONSOLE.TXT");
  fixture::ScratchArchive x(archive);
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out, lines(expected));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(x.files(), (std::map<std::string, std::string>{{"CONSOLE.TXT", "fine"}}));
  EXPECT_EQ(x.beside().size(), 2u);
}

TEST(WindowsHost, StandardOutputIsATextStreamButMembersAreNot) {
  // Text mode would turn the bare \n into \r\n, so the bytes must come back unchanged, while the
  // console line below does gain its \r.
  fixture::ScratchArchive x({.members = {{.name = "LINES", .data = "a\nb\r\nc\x1a"}}});
  auto run = x.run({"-all"});
  EXPECT_EQ(run.out, "Extracting LINES\r\n");
  EXPECT_EQ(x.files(), (std::map<std::string, std::string>{{"LINES", "a\nb\r\nc\x1a"}}));
}

TEST(WindowsHost, AnEditsLockHoldsTheArchiveHoweverItsPathIsSpelt) {
  // Held under one spelling of the path, in another case and with other
  // separators, as another edit would hold it.
  fixture::ScratchArchive x({.members = {{.name = "BASE", .data = "base"}}});
  fixture::write_file(x.work + "/N", "n");
  std::string held_as = x.scratch.path();
  for (char& c : held_as)
    c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  qdv::Directory directory;
  ASSERT_EQ(qdv::platform::open_directory(held_as.c_str(), &directory), 0);
  qdv::platform::EditLock other;
  ASSERT_EQ(qdv::platform::lock_for_editing(directory, "A.QDV", false, &other).outcome,
            qdv::platform::LockOutcome::Taken);
  std::string absolute = x.scratch.path();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  std::string before = fixture::read_file(x.archive_path);
  for (const std::string& archive : {std::string("a.qdv"), std::string("work\\..\\a.qdv"),
                                     absolute + "\\a.qdv", std::string(".\\A.qdv")}) {
    SCOPED_TRACE(archive);
    auto run = x.qdv({"update", "--no-wait", "-C", "work", archive, "N"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("another edit is under way"), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fixture::read_file(x.archive_path) == before);
  qdv::platform::unlock_editing(other);
  EXPECT_EQ(x.qdv({"update", "--no-wait", "-C", "work", "ARCHIVE", "N"}).status, 0);
}

namespace {

// A command line as cmd.exe hands it over, word for word as typed, run
// beside the archive a.qdv.
fixture::ToolRun typed(const fixture::ScratchArchive& x, const std::string& program,
                       const std::string& line) {
  fixture::ToolOptions tool;
  tool.program = program;
  tool.invocation_name = line;
  tool.directory = x.scratch.path();
  return fixture::run_tool({}, tool);
}

const fixture::Archive two_kinds = {
    .members = {{.name = "TILES\\GRASS.STI", .data = "g"}, {.name = "readme.txt", .data = "r"}}};

} // namespace

TEST(WindowsHost, PatternsTypedInCmdAreExpandedAsAPosixShellWouldAndQuotedOnesAreNot) {
  fixture::ScratchArchive x(two_kinds);
  fixture::write_file(x.scratch / "second.qdv", fixture::read_file(x.archive_path));
  fixture::write_file(x.scratch / ".hidden.qdv", "not an archive");
  struct Case {
    const char* line;
    bool qdv;
    std::vector<std::string> out;
    int status;
  };
  const Case cases[] = {
      // One archive matches: it is listed.
      {"qdvextract a*.qdv", false, {"TILES\\GRASS.STI", "readme.txt"}, 0},
      {"qdv list a*.QDV", true, {"TILES\\GRASS.STI", "readme.txt"}, 0},
      // Two match, in byte order, a dot's name left out: the second is
      // the pattern of the first, as after a POSIX shell.
      {"qdv list *.qdv", true, {}, 1},
      // Nothing on disk matches: the pattern reaches the program.
      {"qdv list a.qdv *.sti", true, {"TILES\\GRASS.STI"}, 0},
      {"qdv list a.qdv tiles\\*", true, {"TILES\\GRASS.STI"}, 0},
      // Quoted, a pattern is never expanded, though files match it.
      {"qdv list a.qdv \"*.txt\"", true, {"readme.txt"}, 0},
  };
  fixture::write_file(x.scratch / "notes.txt", "on disk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto run = typed(x, c.qdv ? fixture::qdv_program : fixture::qdvextract_program, c.line);
    EXPECT_EQ(run.out, lines(c.out));
    EXPECT_EQ(run.status, c.status) << run.err;
  }
}

TEST(WindowsHost, SlashQuestionMarkIsHelpForBothPrograms) {
  fixture::ScratchArchive x(two_kinds);
  struct Case {
    const char* asked;
    const char* same_as;
    bool qdv;
  };
  const Case cases[] = {
      {"qdv /?", "qdv --help", true},
      {"qdv -?", "qdv --help", true},
      {"qdv extract /?", "qdv extract --help", true},
      {"qdv list -? a.qdv", "qdv list --help", true},
      {"qdvextract /?", "qdvextract", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const std::string& program = c.qdv ? fixture::qdv_program : fixture::qdvextract_program;
    auto asked = typed(x, program, c.asked);
    auto help = typed(x, program, c.same_as);
    EXPECT_NE(asked.out, "");
    EXPECT_EQ(asked.out, help.out);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.status, help.status);
  }
  // After `--` it is a name like any other.
  auto named = typed(x, fixture::qdv_program, "qdv cat a.qdv -- /?");
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(named.status, 1);
}

TEST(WindowsHost, AQuotedFolderAsCmdCompletesItKeepsItsBackslash) {
  fixture::ScratchArchive x(two_kinds);
  std::filesystem::create_directory(x.scratch / "My Out");
  auto run = typed(x, fixture::qdv_program, "qdv extract -C \"My Out\\\" a.qdv readme.txt");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(fixture::directory_contents(x.scratch / "My Out"),
            (std::map<std::string, std::string>{{"readme.txt", "r"}}));
}

TEST(WindowsHost, ADriveAloneIsThatDrivesCurrentDirectory) {
  // The scratch directory's drive, whose current directory is the child's
  // own; the member's name is one no other run makes, and it is taken away
  // again if it lands in the drive's root.
  std::string name = std::filesystem::path(fixture::ScratchDirectory().path()).filename().string();
  fixture::ScratchArchive x({.members = {{.name = name, .data = "here"}}});
  std::string drive = x.work.substr(0, 2);
  ASSERT_EQ(drive[1], ':');
  fixture::ToolOptions tool;
  tool.program = fixture::qdv_program;
  tool.directory = x.work;
  auto run = fixture::run_tool({"extract", "-C", drive, x.archive_path}, tool);
  bool at_root = std::filesystem::remove(drive + "\\" + name);
  EXPECT_FALSE(at_root);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.files(), (std::map<std::string, std::string>{{name, "here"}}));

  // The same drive for a walk: the files of the current folder, not the
  // drive's root.
  auto created = fixture::run_tool({"create", "-C", drive, "..\\copy.qdv", "."}, tool);
  EXPECT_EQ(created.err, "");
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(x.qdv({"list", "copy.qdv"}).out, lines({name}));
  auto same = fixture::run_tool({"diff", "-C", drive, "..\\copy.qdv"}, tool);
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.status, 0) << same.err;
}
