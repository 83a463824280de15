// The Windows command line read as a POSIX shell would hand it over, and
// paths past the old length limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/command_line_windows.h"
#include "platform/wide_path_windows.h"
#include "support/tool_run.h"

using qdv::platform::CommandWord;

// Feeds literal strings to the functions that split a command line, recognise and match wildcards,
// and lengthen paths, and compares the results with tables of expected values. Splitting comes
// first in that chain: its words carry what the pattern check needs. The last test instead reads a
// resource out of the two built programs.
TEST(WindowsCommandLine, SplitsAsTheRuntimeDoesButKeepsAQuotedFoldersBackslash) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> words; // after the program's name
  };
  const Case cases[] = {
      {L"qdv list a.qdv", {L"list", L"a.qdv"}},
      {L"qdv  \t list\t\ta.qdv  ", {L"list", L"a.qdv"}},
      {L"qdv \"a b\" c", {L"a b", L"c"}},
      {L"qdv \"\"", {L""}},
      {L"qdv a\\\\b c\\", {L"a\\\\b", L"c\\"}},
      {L"qdv a\\\"b", {L"a\"b"}},
      {L"qdv \"a\\\"b\"", {L"a\"b"}},
      {L"qdv \"say \"\"hi\"\"\"", {L"say \"hi\""}},
      {L"qdv \"a\\\\\" b", {L"a\\", L"b"}},
      // cmd.exe's completion of a folder: `\"` ends the word.
      {L"qdv extract -C \"src\\\" x.qdv", {L"extract", L"-C", L"src\\", L"x.qdv"}},
      {L"qdv -C \"My Files\\\"", {L"-C", L"My Files\\"}},
      {L"qdv -C \"a\\\\\\\" b", {L"-C", L"a\\\\", L"b"}},
      // Elsewhere a quote after a backslash is the runtime's plain quote.
      {L"qdv \"a\\\"b c\"", {L"a\"b c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    std::vector<CommandWord> words = qdv::platform::split_command_line(c.line);
    // Stops the test before words[0] is read from an empty vector.
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0].text, L"qdv");
    std::vector<std::wstring> texts;
    for (std::size_t i = 1; i < words.size(); ++i)
      texts.push_back(words[i].text);
    EXPECT_EQ(texts, c.words);
  }
}

TEST(WindowsCommandLine, TheProgramsNameEndsAtTheFirstBlankOutsideQuotes) {
  auto words = qdv::platform::split_command_line(L"\"C:\\Program Files\\q\\qdv.exe\" list");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, L"C:\\Program Files\\q\\qdv.exe");
  EXPECT_EQ(words[1].text, L"list");
}

TEST(WindowsCommandLine, OnlyAnUnquotedWordWithAWildcardInItsLastPartIsAPattern) {
  struct Case {
    const wchar_t* line;
    bool pattern;
  };
  // One quoted piece is enough to make the whole word literal, as in *".qdv", though its star
  // stands outside the quotes. In m*s\a.dat the star is in a folder's name, which does not count,
  // while in C:*.qdv the part after the drive's colon does.
  const Case cases[] = {
      {L"q *.qdv", true},       {L"q maps\\*.dat", true}, {L"q a?.qdv", true},
      {L"q \"*.qdv\"", false},  {L"q *\".qdv\"", false},  {L"q x.qdv", false},
      {L"q m*s\\a.dat", false}, {L"q C:*.qdv", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
    auto words = qdv::platform::split_command_line(c.line);
    ASSERT_EQ(words.size(), 2u);
    // The whole CommandWord is passed, not its text, because the text no longer shows which
    // characters were quoted.
    EXPECT_EQ(qdv::platform::is_pattern(words[1]), c.pattern);
  }
}

TEST(WindowsCommandLine, WildcardsMatchAsTheFileSystemComparesNames) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* name;
    bool matches;
  };
  // The pattern must cover the entire name: *.qdv fails on maps.qdvx for the x left over, and on
  // qdv for want of a dot. A star may stand for nothing, a question mark takes exactly one
  // character, and order counts, so *a*b finds no b after the a in xxbxxa.
  const Case cases[] = {
      {L"*.qdv", L"maps.qdv", true},
      {L"*.qdv", L"MAPS.QDV", true},
      {L"*.qdv", L"maps.qdvx", false},
      {L"*.qdv", L"qdv", false},
      {L"a?c", L"abc", true},
      {L"a?c", L"ac", false},
      {L"*a*b*", L"xxaxxbxx", true},
      {L"*a*b", L"xxbxxa", false},
      {L"*", L"", true},
      {L"", L"x", false},
      {L"t*.sti", L"tile.sti", true},
      {L"t*.sti", L"tile.sti.bak", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.pattern) + L" " + c.name));
    EXPECT_EQ(qdv::platform::wildcard_matches(c.pattern, c.name), c.matches);
  }
}

TEST(WindowsLongPaths, AnAbsolutePathGetsThePrefixThatLiftsTheLimit) {
  struct Case {
    const wchar_t* full;
    const wchar_t* form;
  };
  const Case cases[] = {
      {L"C:\\Games\\x.qdv", L"\\\\?\\C:\\Games\\x.qdv"},
      {L"\\\\server\\share\\x.qdv", L"\\\\?\\UNC\\server\\share\\x.qdv"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.full)));
    EXPECT_EQ(qdv::platform::long_path_form(c.full), c.form);
  }
}

TEST(WindowsLongPaths, APathPastTheLimitIsMadeAbsoluteWithThePrefixAndAShortOneIsLeftAlone) {
  std::string level(100, 'd');
  // Three levels of 100 characters, two separators and \x.qdv make 308, past the classic limit of
  // 260 even before the current directory is put in front.
  std::string relative = level + "\\" + level + "\\" + level + "\\x.qdv";
  std::wstring wide = qdv::platform::wide_path(relative);
  // Searching backwards from position 0 can only match at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(wide.rfind(L"\\\\?\\", 0), 0u);
  EXPECT_EQ(wide.substr(wide.size() - 6), L"\\x.qdv");
  // `/` is no separator once prefixed, so the full path has none.
  EXPECT_EQ(qdv::platform::wide_path(level + "/" + level + "/" + level).find(L'/'),
            std::wstring::npos);
  EXPECT_EQ(qdv::platform::wide_path("short\\x.qdv"), L"short\\x.qdv");
}

TEST(WindowsLongPaths, BothProgramsDeclareThemselvesLongPathAware) {
  for (const std::string& program : {fixture::qdv_program, fixture::qdvextract_program}) {
    SCOPED_TRACE(program);
    // Loaded as data, the program is mapped for its resources without any of its code being run.
    HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(image, found)));
    // A resource has no terminating zero, so its length must come from SizeofResource. The string
    // is a copy, made while the image is still loaded.
    std::string manifest(text, SizeofResource(image, found));
    // Looked for in two pieces, so that attributes such as a namespace may stand inside the
    // opening tag.
    EXPECT_NE(manifest.find("<longPathAware"), std::string::npos);
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
    FreeLibrary(image);
  }
}
