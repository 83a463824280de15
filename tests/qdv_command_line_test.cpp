// qdv's command line as GNU and git users expect it: the list of commands,
// each command's help, the words of every usage error, unique prefixes of
// long options, and options that cannot go together.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/sample_archive.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace {

using Qdv = fixture::ScratchArchive;

// Every command, including mount and sum, which a build may lack; the help test below decides
// which of them should be listed.
const std::vector<std::string> command_names = {"list",  "cat",    "extract", "create",
                                                "check", "update", "delete",  "diff",
                                                "sum",   "mount",  "help"};

// The second line of a usage error. The caller passes the whole command to try, such as "qdv list
// --help", because an error before any command points to "qdv --help" instead.
std::string try_line(const std::string& words) {
  std::string line = "Try '";
  line += words;
  line += "' for more information.\n";
  return line;
}

// The first line of a message, with its newline, so that try_line() can be appended directly. A
// mistaken command name gets this line alone: there is no command whose help could be offered.
std::string qdv_says(const std::string& problem) {
  std::string line = "qdv: ";
  line += problem;
  line += "\n";
  return line;
}

TEST(QdvCommandLine, UsageErrorsSayWhatIsWrongAndWhereHelpIs) {
  // One scratch archive serves every row, delete and extract among them. A row that was carried
  // out instead of refused could change what the later rows see.
  Qdv qdv(fixture::build_archive(fixture::sample_archive()));
  struct Case {
    const char* what;
    std::vector<std::string> words;
    // All of standard error, not just a part of it.
    std::string err;
  };
  // Messages name an option by its full long form whatever was typed: --dir is reported as
  // --directory, and -0 with -l as --null and --long. --n fits both --null and --names and is
  // refused, while --exclude is taken as itself although another option begins with it. The values
  // 0 and 1025 lie just outside the accepted 1 to 1024. Control bytes come back as three octal
  // digits, so byte 0x1b is shown as \033 and 0x07 as \007.
  const Case cases[] = {
      {"a slip in a command's name",
       {"extarct", "ARCHIVE"},
       qdv_says("'extarct' is not a qdv command; did you mean 'extract'?")},
      {"a letter missing",
       {"lst", "ARCHIVE"},
       qdv_says("'lst' is not a qdv command; did you mean 'list'?")},
      {"two letters swapped",
       {"lsit", "ARCHIVE"},
       qdv_says("'lsit' is not a qdv command; did you mean 'list'?")},
      {"the start of one command",
       {"ext", "ARCHIVE"},
       qdv_says("'ext' is not a qdv command; did you mean 'extract'?")},
      {"nothing near",
       {"frobnicate"},
       qdv_says("'frobnicate' is not a qdv command; see 'qdv help'")},
      {"help on no such command",
       {"help", "chek"},
       qdv_says("'chek' is not a qdv command; did you mean 'check'?")},
      {"an unknown long option",
       {"list", "--jsn", "ARCHIVE"},
       qdv_says("unrecognized option '--jsn'") + try_line("qdv list --help")},
      {"an ambiguous start",
       {"list", "--n", "ARCHIVE"},
       qdv_says("option '--n' is ambiguous; possibilities: '--null' '--names'") +
           try_line("qdv list --help")},
      {"an unknown short option",
       {"list", "-x", "ARCHIVE"},
       qdv_says("invalid option -- 'x'") + try_line("qdv list --help")},
      {"an unknown letter among known ones",
       {"list", "-lx", "ARCHIVE"},
       qdv_says("invalid option -- 'x'") + try_line("qdv list --help")},
      {"a short option's argument missing",
       {"extract", "ARCHIVE", "-C"},
       qdv_says("option requires an argument -- 'C'") + try_line("qdv extract --help")},
      {"a long option's argument missing",
       {"extract", "ARCHIVE", "--dir"},
       qdv_says("option '--directory' requires an argument") + try_line("qdv extract --help")},
      {"the argument missing of an option that begins another",
       {"create", "new.qdv", "--exclude"},
       qdv_says("option '--exclude' requires an argument") + try_line("qdv create --help")},
      {"an argument to a flag",
       {"list", "--json=yes", "ARCHIVE"},
       qdv_says("option '--json' doesn't allow an argument") + try_line("qdv list --help")},
      {"-l with --json",
       {"list", "-l", "--json", "ARCHIVE"},
       qdv_says("--long and --json cannot be given together") + try_line("qdv list --help")},
      {"-0 with -l",
       {"list", "ARCHIVE", "-0", "-l"},
       qdv_says("--null and --long cannot be given together") + try_line("qdv list --help")},
      {"--json with -q",
       {"diff", "--json", "-q", "ARCHIVE", "ARCHIVE"},
       qdv_says("--json and --quiet cannot be given together") + try_line("qdv diff --help")},
      {"no archive", {"list"}, qdv_says("missing ARCHIVE") + try_line("qdv list --help")},
      {"no name to cat", {"cat", "ARCHIVE"}, qdv_says("missing NAME") + try_line("qdv cat --help")},
      {"one operand too many",
       {"check", "ARCHIVE", "more"},
       qdv_says("extra operand 'more'") + try_line("qdv check --help")},
      {"an unknown option before the command",
       {"--frobnicate"},
       qdv_says("unrecognized option '--frobnicate'") + try_line("qdv --help")},
      {"an empty character set",
       {"list", "--names=", "ARCHIVE"},
       qdv_says("option '--names' needs a CHARSET, not an empty word") +
           try_line("qdv list --help")},
      {"no workers",
       {"extract", "-j", "0", "ARCHIVE"},
       qdv_says("option '--jobs' takes a whole number from 1 to 1024, not '0'") +
           try_line("qdv extract --help")},
      {"more workers than -j takes, for delete as for create",
       {"delete", "-j", "1025", "ARCHIVE", "X"},
       qdv_says("option '--jobs' takes a whole number from 1 to 1024, not '1025'") +
           try_line("qdv delete --help")},
      // The terminal would obey what a mistyped word carries.
      {"a control byte in an unknown option",
       {"list", "--\x1b]0;x\a", "ARCHIVE"},
       qdv_says("unrecognized option '--\\033]0;x\\007'") + try_line("qdv list --help")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = qdv.qdv(c.words);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    // Status 2 sets a usage error apart from status 1, which list gives when a pattern matches
    // nothing.
    EXPECT_EQ(run.status, 2);
  }
}

TEST(QdvCommandLine, UniquePrefixesOfLongOptionsAreTheOptions) {
  Qdv qdv(fixture::build_archive(fixture::sample_archive()));
  struct Case {
    std::vector<std::string> prefixed;
    std::vector<std::string> whole;
  };
  // Each row pairs a shortened command line with its full form. The cat row has no prefix in it:
  // it shows that a bare -- is dropped and is not taken for a prefix of every long option.
  const Case cases[] = {
      {{"list", "--lo", "ARCHIVE"}, {"list", "--long", "ARCHIVE"}},
      {{"list", "--js", "ARCHIVE"}, {"list", "--json", "ARCHIVE"}},
      {{"list", "--nu", "ARCHIVE"}, {"list", "--null", "ARCHIVE"}},
      {{"cat", "--", "ARCHIVE", "README.TXT"}, {"cat", "ARCHIVE", "README.TXT"}},
      {{"--vers"}, {"--version"}},
      {{"--he"}, {"--help"}},
      {{"list", "--hel"}, {"list", "--help"}}, // --he could be --header
  };
  for (const Case& c : cases) {
    // Names the row by its second word, the shortened option, or by the first where there is no
    // other, as with --vers; indexing 1 there would run past the end of the vector.
    SCOPED_TRACE(c.prefixed[c.prefixed.size() > 1 ? 1 : 0]);
    auto prefixed = qdv.qdv(c.prefixed);
    auto whole = qdv.qdv(c.whole);
    EXPECT_EQ(prefixed.out, whole.out);
    EXPECT_EQ(prefixed.err, whole.err);
    EXPECT_EQ(prefixed.status, whole.status);
    // Needed besides the comparison with the full form, since two runs refused in the same words
    // would also be equal.
    EXPECT_EQ(prefixed.status, 0);
  }
}

TEST(QdvCommandLine, OptionsAndOperandsTakeAnyOrderAndDoubleDashEndsTheOptions) {
  Qdv qdv(fixture::build_archive(fixture::sample_archive()));
  auto before = qdv.qdv({"list", "-l", "ARCHIVE"});
  auto after = qdv.qdv({"list", "ARCHIVE", "-l"});
  EXPECT_EQ(after.out, before.out);
  EXPECT_EQ(after.status, 0);
  // After --, "-l" is a pattern, and matches nothing.
  auto ended = qdv.qdv({"list", "ARCHIVE", "--", "-l"});
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.status, 1);
}

// Splits as getline does: the newline is dropped, and one at the very end adds no empty last line.
// "ab\r\ncd\n" gives "ab" and "cd", so a carriage return does not count towards a line's width.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back(); // Windows' line ends
    all.push_back(line);
  }
  return all;
}

TEST(QdvCommandLine, TheListOfCommandsAndEveryHelpFitEightyColumns) {
  Qdv qdv(fixture::build_archive(fixture::sample_archive()));
  auto listed = qdv.qdv({"help"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  for (const std::string& name : command_names) {
    SCOPED_TRACE(name);
    // The newline and two spaces tie the match to the start of a row, and the space after the name
    // keeps it from matching a longer word or a mention within a description.
    std::string row = "\n  ";
    row += name;
    row += " ";
    // Only what the build has: mount needs FUSE, sum a SHA-256 library.
    bool built = (name != "mount" || QDV_TESTS_MOUNT) && (name != "sum" || QDV_TESTS_SUM);
    // Tested both ways: a command the build has must be listed, and one it lacks must not be.
    EXPECT_EQ(listed.out.find(fixture::as_printed(row)) != std::string::npos, built) << listed.out;
  }
  // Alone, qdv is a usage error: the same list, on standard error.
  auto alone = qdv.qdv({});
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err, listed.out);
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(qdv.qdv({"--help"}).out, listed.out);
  EXPECT_EQ(qdv.qdv({"help", "help"}).out, listed.out);

  std::vector<std::string> texts = {listed.out};
  for (const std::string& name : command_names) {
    // "help help" prints the list itself, which was compared above, so it has no usage line of its
    // own to look for.
    if (name == "help") continue;
    SCOPED_TRACE(name);
    // Asked for every other name whether or not the build has the command: the help of mount and
    // sum must be there even where the list leaves them out.
    auto asked = qdv.qdv({"help", name});
    auto own = qdv.qdv({name, "--help"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(own.status, 0);
    EXPECT_EQ(asked.out, own.out);
    std::string usage = "Usage: qdv ";
    usage += name;
    usage += " ";
    // rfind with position 0 can match only at the very start, so the text has to begin with the
    // usage line.
    EXPECT_EQ(own.out.rfind(usage, 0), 0u) << own.out;
    texts.push_back(own.out);
  }
  for (const std::string& text : texts) {
    for (const std::string& line : split_lines(text)) {
      // The size is in bytes, so a character outside ASCII would count as more than one column.
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

} // namespace
