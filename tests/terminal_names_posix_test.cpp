// Stored names with control bytes, printed by both programs: on a terminal
// each control byte is shown as a backslash and three octal digits, so that
// no name can retitle, recolour or move about the user's terminal; to a
// pipe or a file every byte goes out as stored.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// The C1 controls command a terminal too: U+0080-U+009F written in UTF-8,
// and the bytes 0x80-0x9F outside a UTF-8 character, as a single-byte
// terminal reads them. The same bytes inside a UTF-8 letter are that letter.
TEST(TerminalNames, ListingsShowC1ControlsEscapedAndUtf8LettersAsTheyAre) {
  const Hostile names[] = {
      {"CSI\xc2\x9b"
       "31m.DAT",
       "CSI\\302\\23331m.DAT"},
      {"NEL\xc2\x85.DAT", "NEL\\302\\205.DAT"},
      {"BYTE\x9b"
       "31m.DAT",
       "BYTE\\23331m.DAT"},
      {"CUT\xe2\x82", "CUT\xe2\\202"},
      {"caf\xc3\xa9 \xe2\x82\xac \xe2\x9b\x84.TXT", "caf\xc3\xa9 \xe2\x82\xac \xe2\x9b\x84.TXT"},
      {"LATIN\xe9\xa0.TXT", "LATIN\xe9\xa0.TXT"},
  };
  fixture::Archive archive;
  std::string stored;
  std::string shown;
  for (const Hostile& name : names) {
    archive.members.push_back({.name = name.stored, .data = "x"});
    stored += name.stored + "\n";
    shown += name.shown + "\n";
  }
  fixture::ScratchArchive x(archive);
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    EXPECT_EQ(x.qdv({"list", "ARCHIVE"}, on_terminal(terminal)).out, terminal ? shown : stored);
    EXPECT_EQ(x.run_beside({}, on_terminal(terminal)).out, terminal ? shown : stored);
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

// The user's own words, and names met on the disk, in every kind of message
// that quotes them: on a terminal each control is escaped (ESC, the C1
// control U+009B in UTF-8, and the byte 0x9B a single-byte terminal takes
// for it); redirected, the bytes go as given.
TEST(TerminalNames, MessagesShowTheWordsTheyQuoteEscapedOnATerminal) {
  const std::string word = "w\x1b[7m\xc2\x9b"
                           "1m\x9b"
                           "2m";
  const std::string shown = "w\\033[7m\\302\\2331m\\2332m";
  struct Case {
    const char* what;
    bool qdvextract;                // else qdv
    std::vector<std::string> words; // "W" stands for the hostile word
    std::string said;               // the message around "W"
  };
  const Case cases[] = {
      {"a pattern cat matches nothing with",
       false,
       {"cat", "ARCHIVE", "W"},
       "qdv: a.qdv: W: no member matches\n"},
      {"a pattern list matches nothing with",
       false,
       {"list", "ARCHIVE", "W"},
       "qdv: a.qdv: W: no member matches\n"},
      {"the archive's path", false, {"list", "W.qdv"}, "qdv: W.qdv: No such file or directory\n"},
      {"the target directory",
       false,
       {"extract", "-C", "W/deeper", "ARCHIVE"},
       "qdv: W/deeper: No such file or directory\n"},
      {"a charset name", false, {"list", "--names=W", "ARCHIVE"}, "unknown charset"},
      {"an unknown command", false, {"W"}, "qdv: 'W' is not a qdv command"},
      {"a mount point", false, {"mount", "ARCHIVE", "W"}, "W"},
      {"a FIFO met in the walk",
       false,
       {"create", "-C", "tree", "new.qdv", "."},
       "qdv: tree/fW: not a plain file"},
      {"qdvextract's archive path", true, {"W.qdv", "-all"}, "Cannot read W.qdv\n"},
  };
  auto with_word = [](std::string text, const std::string& replacement) {
    for (std::size_t at = text.find('W'); at != std::string::npos;
         at = text.find('W', at + replacement.size()))
      text.replace(at, 1, replacement);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
      fixture::ScratchArchive x({.members = {{.name = "x", .data = "x"}}});
      std::filesystem::create_directory(x.scratch / "tree");
      ASSERT_EQ(mkfifo((x.scratch / "tree/f" + word).c_str(), 0600), 0);
      std::vector<std::string> words;
      for (const std::string& given : c.words)
        words.push_back(with_word(given, word));
      fixture::ToolOptions tool = on_terminal(terminal);
      std::string said;
      if (c.qdvextract) {
        tool.directory = x.scratch.path();
        said = fixture::run_tool(words, tool).out;
      } else {
        said = x.qdv(words, tool).err;
      }
      // A build without the mount says so before it looks at the mount point.
      if (said.find("mount: not available in this build") != std::string::npos) continue;
      std::string expected = with_word(c.said, terminal ? shown : word);
      EXPECT_NE(said.find(expected), std::string::npos) << said;
      if (terminal) {
        EXPECT_EQ(said.find_first_of("\x1b\x9b"), std::string::npos) << said;
      }
    }
  }
}

TEST(TerminalNames, QdvextractShowsTheNameItWasRunByEscapedOnATerminal) {
  fixture::ScratchArchive x({.members = {{.name = "x", .data = "x"}}});
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "on a terminal" : "redirected");
    fixture::ToolOptions tool = on_terminal(terminal);
    tool.invocation_name = "run\x1b[7mby";
    std::string usage = fixture::run_tool({}, tool).out;
    std::string shown = terminal ? "run\\033[7mby" : "run\x1b[7mby";
    EXPECT_NE(usage.find("\n" + shown + " filename [-all"), std::string::npos) << usage;
  }
}
