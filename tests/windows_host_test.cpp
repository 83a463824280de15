// What a Windows host gives names, streams and locks that Linux does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/host.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::lines;

TEST(WindowsHost, NamesWithAMeaningToWindowsAreRefusedAndNothingIsCreated) {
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
    expected.push_back("Extracting " + name);
    expected.push_back("Cannot write " + name);
  }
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
