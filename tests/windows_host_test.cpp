// What a Windows host gives names and streams that Linux does not.
#include <gtest/gtest.h>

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
