// Stored names with control bytes, printed by both programs: on a terminal
// each control byte is shown as a backslash and three octal digits, so that
// no name can retitle, recolour or move about the user's terminal; to a
// pipe or a file every byte goes out as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace {

struct Hostile {
  std::string stored;
  std::string shown;
};

// Names of the kinds that command a terminal, each with its safe form.
const std::vector<Hostile>& hostile_names() {
  static const std::vector<Hostile> names = {
      {"TITLE\x1b]0;owned\x07.STI", "TITLE\\033]0;owned\\007.STI"},
      {"RED\x1b[31m.DAT", "RED\\033[31m.DAT"},
      {"LINE\nBREAK", "LINE\\012BREAK"},
      {"BACK\rOVER", "BACK\\015OVER"},
      {"TAB\tDEL\x7f", "TAB\\011DEL\\177"},
      {"PLAIN\\NAME.TXT", "PLAIN\\NAME.TXT"},
  };
  return names;
}

fixture::Archive archive_of_hostile_names() {
  fixture::Archive archive;
  for (const Hostile& name : hostile_names())
    archive.members.push_back({.name = name.stored, .data = "x"});
  return archive;
}

// Each name, with `prefix` before it, a line each.
std::string listed(bool shown, const std::string& prefix = "") {
  std::string text;
  for (const Hostile& name : hostile_names())
    text += prefix + (shown ? name.shown : name.stored) + "\n";
  return text;
}

fixture::ToolOptions on_terminal(bool terminal) {
  fixture::ToolOptions options;
  options.stdout_terminal = terminal;
  options.stderr_terminal = terminal;
  return options;
}

} // namespace

TEST(TerminalNames, ListingsShowControlBytesOnATerminalAndPassThemOnOtherwise) {
  fixture::ScratchArchive x(archive_of_hostile_names());
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    EXPECT_EQ(x.run_beside({}, on_terminal(terminal)).out, listed(terminal));
    EXPECT_EQ(x.qdv({"list", "ARCHIVE"}, on_terminal(terminal)).out, listed(terminal));
    EXPECT_EQ(x.qdv({"list", "ARCHIVE", "*"}, on_terminal(terminal)).out, listed(terminal));
    std::string long_listing = x.qdv({"list", "-l", "ARCHIVE"}, on_terminal(terminal)).out;
    for (const Hostile& name : hostile_names()) {
      const std::string& expected = terminal ? name.shown : name.stored;
      EXPECT_NE(long_listing.find("  " + expected + "\n"), std::string::npos) << expected;
    }
  }
}

TEST(TerminalNames, CheckFindingsShowControlBytesOnATerminal) {
  fixture::ScratchArchive x(archive_of_hostile_names());
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    std::string findings = x.qdv({"check", "ARCHIVE"}, on_terminal(terminal)).out;
    // Every name but the plain one is refused on Windows, a finding each.
    for (const Hostile& name : hostile_names()) {
      if (name.stored == name.shown) continue;
      const std::string& expected = terminal ? name.shown : name.stored;
      EXPECT_NE(findings.find(expected + ": unsafe to extract"), std::string::npos) << expected;
    }
    EXPECT_EQ(findings.find('\x1b') == std::string::npos, terminal);
  }
}

TEST(TerminalNames, ExtractionMessagesShowControlBytesOnATerminal) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    fixture::ScratchArchive x(archive_of_hostile_names());
    // Through run_beside, which names the archive as "a.qdv": GCC 12 warns
    // falsely at -O3 about run()'s longer path here.
    fixture::ToolRun all = x.run_beside({"-all"}, on_terminal(terminal));
    std::string expected;
    for (const Hostile& name : hostile_names()) {
      expected += "Extracting ";
      expected += terminal ? name.shown : name.stored;
      expected += '\n';
    }
    EXPECT_EQ(all.out, expected);
    fixture::ToolRun tree =
        x.qdv({"extract", "-v", "-C", "work", "ARCHIVE"}, on_terminal(terminal));
    EXPECT_EQ(tree.out, listed(terminal));
  }
}

TEST(TerminalNames, QdvComplaintsShowControlBytesWhenStandardErrorIsATerminal) {
  fixture::Archive archive{.members = {{.name = "..\\\x1b]0;owned\x07", .data = "x"}}};
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    fixture::ScratchArchive x(archive);
    fixture::ToolRun run = x.qdv({"extract", "-C", "work", "ARCHIVE"}, on_terminal(terminal));
    std::string name = terminal ? "..\\\\033]0;owned\\007" : "..\\\x1b]0;owned\x07";
    EXPECT_EQ(run.err, "qdv: a.qdv: " + name + ": refused: the name has an empty, . or .. level\n");
  }
}
