// qdv --names=CHARSET: stored names in a game's code page, shown, matched
// and written as UTF-8, and stored back as the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"
#if QDV_TESTS_MOUNT
#include "support/fuse_mounts.h"
#endif

using fixture::Archive;
namespace fs = std::filesystem;

namespace {

// A path of UTF-8 text, whatever the host's own code page.
fs::path utf8_path(const std::string& text) {
  // The u8string constructor makes the path read these bytes as UTF-8; a plain std::string would
  // be taken in the host's narrow encoding, which on Windows need not be UTF-8.
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string read_utf8_path(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, so a caller sees no difference between
  // a missing file and an empty one.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_utf8_path(const fs::path& path, const std::string& bytes) {
  // A name with a level, such as `a/b`, needs its directory first, as ofstream creates none.
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before a tool run looks for them.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every plain file beneath `root`, by its UTF-8 path with `/`.
std::map<std::string, std::string> utf8_tree(const std::string& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // The generic form has `/` on every host, so expected keys such as `DIR/...` hold on Windows
    // too.
    std::u8string path = fs::relative(entry.path(), root).generic_u8string();
    found[std::string(path.begin(), path.end())] = read_utf8_path(entry.path());
  }
  return found;
}

struct Names : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  // Hides the base class's qdv, so that every run made through Names passes its arguments as
  // UTF-8, whatever options the caller gave.
  fixture::ToolRun qdv(std::vector<std::string> words, fixture::ToolOptions tool = {}) const {
    tool.utf8_arguments = true;
    return ScratchArchive::qdv(std::move(words), tool);
  }
};

const Archive one_member = {.members = {{.name = "x", .data = "x"}}};

// Static builds carry no code page tables for iconv: there the tool says
// so, and the tests that need one are skipped.
bool host_knows(const std::string& charset) {
  // Kept between tests: each charset costs one probing run of the tool, and later questions are
  // answered from the map.
  static std::map<std::string, bool> known;
  auto it = known.find(charset);
  if (it != known.end()) return it->second;
  Names x(one_member);
  auto run = x.qdv({"list", "--names=" + charset, "ARCHIVE"});
  // Only the message decides, not the exit status: a run that fails for another reason still
  // counts the charset as known.
  return known[charset] = run.err.find("unknown charset") == std::string::npos;
}

// A macro because GTEST_SKIP returns from the function it stands in; within a helper it would
// leave only the helper. Used inside a loop it ends the whole test, so code pages later in the
// list are not tried either.
#define SKIP_UNLESS_KNOWN(charset)                                                                 \
  if (!host_knows(charset)) GTEST_SKIP() << charset << " is unknown to this build's host"

struct CodePage {
  const char* charset;
  std::vector<std::string> shown; // the names of `game` as UTF-8
};

// Bytes whose letters differ from code page to code page, in a level too.
const Archive game = {.members = {{.name = "caf\xE9.txt", .data = "one"},
                                  {.name = "DIR\\\x82\x99\xFC.dat", .data = "two"}}};

// `shown` follows the order of the members in `game`: [0] is the plain name, [1] the one in a
// level. Byte 0xE9, for one, is e acute in CP1252 but a capital theta in CP437.
const CodePage code_pages[] = {
    {"CP1252", {"caf\xC3\xA9.txt", "DIR\\\xE2\x80\x9A\xE2\x84\xA2\xC3\xBC.dat"}},
    {"CP437", {"caf\xCE\x98.txt", "DIR\\\xC3\xA9\xC3\x96\xE2\x81\xBF.dat"}},
};

} // namespace

TEST(QdvNames, ListedShownAndMatchedAsUtf8) {
  for (const CodePage& page : code_pages) {
    SCOPED_TRACE(page.charset);
    SKIP_UNLESS_KNOWN(page.charset);
    Names x(game);
    const std::string names = std::string("--names=") + page.charset;
    auto listed = x.qdv({"list", names, "ARCHIVE"});
    EXPECT_EQ(listed.out, fixture::lines(page.shown));
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.status, 0);

    // The pattern is in lower case with `/`, while the stored name has `DIR\`. The offset expected
    // is the 520 bytes of header plus the 3 of "one".
    auto json = x.qdv({"list", "--json", names, "ARCHIVE", "dir/*"});
    // Drops the four bytes of `DIR\`, leaving the name within the level, to be joined again with
    // whichever separator is wanted.
    std::string level = page.shown[1].substr(4);
    EXPECT_EQ(json.out,
              fixture::lines({"{\"name\":\"DIR\\\\" + level + "\",\"offset\":523,\"length\":3}"}));

    // A-Z folded and either separator, as without --names.
    auto cat = x.qdv({"cat", names, "ARCHIVE", "dir/" + level, page.shown[0]});
    // Output follows the order of the names asked for, not the table, where "one" comes first.
    EXPECT_EQ(cat.out, "twoone");
    EXPECT_EQ(cat.status, 0);
  }
}

TEST(QdvNames, ExtractedAsUtf8AndStoredBackByteForByte) {
  for (const CodePage& page : code_pages) {
    SCOPED_TRACE(page.charset);
    SKIP_UNLESS_KNOWN(page.charset);
    Names x(game);
    const std::string names = std::string("--names=") + page.charset;
    auto extracted = x.qdv({"extract", names, "-C", "work", "ARCHIVE"});
    EXPECT_EQ(extracted.err, "");
    EXPECT_EQ(extracted.status, 0);
    std::string level = page.shown[1].substr(4);
    // The stored backslash has become a directory, and the file names are the UTF-8 ones.
    EXPECT_EQ(utf8_tree(x.work), (std::map<std::string, std::string>{{page.shown[0], "one"},
                                                                     {"DIR/" + level, "two"}}));

    // The listing serves as the list for create, which keeps the members in their stored order.
    // Without that order the data and table would be laid out differently and the comparison of
    // whole archives below would fail.
    auto listed = x.qdv({"list", names, "ARCHIVE"});
    fixture::write_file(x.scratch / "order.txt", listed.out);
    auto created = x.qdv({"create", names, "-C", "work", "-T", "order.txt", "new.qdv"});
    EXPECT_EQ(created.err, "");
    EXPECT_EQ(created.status, 0);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary archives.
    EXPECT_TRUE(fixture::read_file(x.scratch / "new.qdv") == fixture::read_file(x.archive_path));

    // A directory walked gives the same names.
    auto walked = x.qdv({"create", names, "-C", "work", "walked.qdv", "DIR", page.shown[0]});
    EXPECT_EQ(walked.status, 0);
    // Listed without --names, to see the stored bytes themselves and not their conversion.
    auto again = x.qdv({"list", "walked.qdv"});
    EXPECT_EQ(again.out, fixture::lines({"DIR\\\x82\x99\xFC.dat", "caf\xE9.txt"}));
  }
}

TEST(QdvNames, WithoutTheOptionNamesAreTheirBytes) {
  Names x(game);
  auto listed = x.qdv({"list", "ARCHIVE"});
  EXPECT_EQ(listed.out, fixture::lines({"caf\xE9.txt", "DIR\\\x82\x99\xFC.dat"}));
  // A lone 0xE9 is not UTF-8, so JSON shows U+FFFD (EF BF BD) in its place and adds name_hex,
  // where the exact byte survives as `e9`.
  auto json = x.qdv({"list", "--json", "ARCHIVE", "caf*"});
  EXPECT_EQ(json.out, fixture::lines({"{\"name\":\"caf\xEF\xBF\xBD.txt\",\"name_hex\":"
                                      "\"636166e92e747874\",\"offset\":520,\"length\":3}"}));
}

TEST(QdvNames, CreateRefusesANameTheCharsetCannotHoldBeforeWritingAnything) {
  SKIP_UNLESS_KNOWN("CP1252");
  const std::string e_acute = "\xC3\xA9";            // one byte in CP1252, two in UTF-8
  const std::string o_double_acute = "\xC5\x91.txt"; // no CP1252 letter
  auto repeated = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
      all += text;
    return all;
  };
  struct Case {
    const char* what;
    std::string name; // a file beneath `work`, as UTF-8
    std::string err;  // empty: stored
  };
  const std::string long_level = repeated(e_acute, 128);
  const Case cases[] = {
      {"a letter CP1252 lacks", o_double_acute,
       "qdv: order.txt:1: " + o_double_acute +
           ": refused: not representable in CP1252; try --names=UTF-8\n"},
      {"over 255 bytes once converted", long_level + "/" + repeated(e_acute, 127),
       "qdv: order.txt:1: " + long_level + "\\" + repeated(e_acute, 127) +
           ": refused: a stored name of 256 bytes (at most 255 fit)\n"},
      {"over 255 bytes only as UTF-8", repeated(e_acute, 64) + "/" + repeated(e_acute, 64), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Names x(one_member);
    // A refused name is refused whatever stands at its path.
    if (c.err.empty()) write_utf8_path(utf8_path(x.work + "/" + c.name), "data");
    fixture::write_file(x.scratch / "order.txt", c.name + "\n");
    auto created = x.qdv({"create", "--names=CP1252", "-C", "work", "-T", "order.txt", "new.qdv"});
    EXPECT_EQ(created.err,
              fixture::as_printed(c.err.empty() ? "" : c.err + "qdv: new.qdv: nothing written\n"));
    EXPECT_EQ(created.status, c.err.empty() ? 0 : 2);
    EXPECT_EQ(fs::exists(x.scratch / "new.qdv"), c.err.empty());
    EXPECT_EQ(x.beside().size(), c.err.empty() ? 4u : 3u); // no temporary file left
  }
}

TEST(QdvNames, AnUnknownCharsetIsAUsageError) {
  const std::vector<std::vector<std::string>> commands = {
      {"list", "ARCHIVE"},           {"cat", "ARCHIVE", "x"},
      {"check", "ARCHIVE"},          {"extract", "ARCHIVE", "-C", "work"},
      {"create", "new.qdv", "work"},
  };
  // Taken by copy, as the option is inserted into it below.
  for (std::vector<std::string> words : commands) {
    SCOPED_TRACE(words[0]);
    Names x(one_member);
    // Position 1 is just after the command word, which must stay first.
    words.insert(words.begin() + 1, "--names=NO-SUCH-SET");
    auto run = x.qdv(words);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fixture::as_printed("qdv: NO-SUCH-SET: unknown charset\n"));
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(x.files().empty());
    EXPECT_FALSE(fs::exists(x.scratch / "new.qdv"));
  }
}

TEST(QdvNames, ACharsetNameThatIsNotPrintableAsciiIsUnknown) {
  struct Case {
    std::string name;
    bool utf8; // passes as a Windows command line's word
  };
  // The C library takes most of these for the locale's own set.
  const Case cases[] = {{"\xFF", false},
                        {"\xC3\xA9", true},
                        {"UTF-8\x1B[7m", true},
                        {"CP1252\t", true},
                        {" ", true},
                        {"//TRANSLIT", true},
                        {"CP\x7F"
                         "1252",
                         true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (qdv::host_is_windows && !c.utf8) continue;
    for (const char* command : {"list", "create"}) {
      SCOPED_TRACE(command);
      Names x(one_member);
      auto run = x.qdv({command, "--names=" + c.name,
                        std::string(command) == "list" ? "ARCHIVE" : "new.qdv", "work"});
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, fixture::as_printed("qdv: " + c.name + ": unknown charset\n"));
      EXPECT_EQ(run.status, 2);
      EXPECT_FALSE(fs::exists(x.scratch / "new.qdv"));
    }
  }
}

TEST(QdvNames, ANameWhoseConversionHoldsAZeroByteIsRefused) {
  // Each makes zero bytes of ASCII; cut at the first, the stored name would
  // be another's.
  for (const char* charset : {"UTF-16", "UTF-16LE", "UTF-16BE", "UCS-2", "UTF-32"}) {
    SCOPED_TRACE(charset);
    if (!host_knows(charset)) continue; // a static build's iconv has no tables
    Names x(one_member);
    fixture::write_file(x.work + "/abc", "abc");
    auto run = x.qdv({"create", std::string("--names=") + charset, "-C", "work", "j.qdv", "abc"});
    EXPECT_EQ(run.err, fixture::as_printed(std::string("qdv: abc: refused: in ") + charset +
                                           " the name holds a zero byte, which no stored name "
                                           "may\nqdv: j.qdv: nothing written\n"));
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(fs::exists(x.scratch / "j.qdv"));
    EXPECT_EQ(x.beside().size(), 2u); // no temporary file left
  }
  // Stored bytes with no zero that decode to one: left out, never cut.
  if (!host_knows("UTF-7")) return;
  Names x(Archive{.members = {{.name = "a+AAA-b", .data = "x"}, {.name = "ok", .data = "o"}}});
  auto extracted = x.qdv({"extract", "--names=UTF-7", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(extracted.err,
            fixture::as_printed("qdv: a.qdv: a+AAA-b: not a UTF-7 name; left out\n"));
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(x.files(), (std::map<std::string, std::string>{{"ok", "o"}}));
}

TEST(QdvNames, BytesACodePageLeavesUndefinedAreReportedAndLeftOut) {
  // CP1252 has no character at 0x81, 0x8D, 0x8F, 0x90 or 0x9D; read as the
  // C1 controls of those numbers, they would be invisible on every screen.
  SKIP_UNLESS_KNOWN("CP1252");
  for (const std::string& name : {std::string("a\x81.txt"), std::string("\x8D")}) {
    SCOPED_TRACE(name);
    Names x(Archive{.members = {{.name = name, .data = "one"}, {.name = "ok.txt", .data = "two"}}});
    auto listed = x.qdv({"list", "--names=CP1252", "ARCHIVE"});
    EXPECT_EQ(listed.out, fixture::lines({"ok.txt"}));
    EXPECT_EQ(listed.err,
              fixture::as_printed("qdv: a.qdv: " + name + ": not a CP1252 name; left out\n"));
    EXPECT_EQ(listed.status, 1);
  }
}

TEST(QdvNames, ANameTheCharsetCannotDecodeIsReportedAndLeftOut) {
  // 0xE9 begins no UTF-8 sequence here; UTF-8 is known to every build.
  const Archive mixed = {
      .members = {{.name = "caf\xE9.txt", .data = "one"}, {.name = "ok.txt", .data = "two"}}};
  const std::string report =
      fixture::as_printed("qdv: a.qdv: caf\xE9.txt: not a UTF-8 name; left out\n");
  Names x(mixed);
  auto listed = x.qdv({"list", "--names=UTF-8", "ARCHIVE"});
  EXPECT_EQ(listed.out, fixture::lines({"ok.txt"}));
  EXPECT_EQ(listed.err, report);
  // Status 1 marks the name left out, though the rest of the archive was listed.
  EXPECT_EQ(listed.status, 1);

  auto extracted = x.qdv({"extract", "--names=UTF-8", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(extracted.err, report);
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(x.files(), (std::map<std::string, std::string>{{"ok.txt", "two"}}));

  auto cat = x.qdv({"cat", "--names=UTF-8", "ARCHIVE", "ok.txt"});
  EXPECT_EQ(cat.out, "two");
  // The member asked for is sound and is written in full, yet the status is still 1, because the
  // bad name is met in reading the table.
  EXPECT_EQ(cat.status, 1);

  // Each pattern reads the table again; the name is said once.
  auto patterns = x.qdv({"cat", "--names=UTF-8", "ARCHIVE", "*.txt", "o*"});
  // ok.txt matches both patterns and is written once for each.
  EXPECT_EQ(patterns.out, "twotwo");
  EXPECT_EQ(patterns.err, report);
  EXPECT_EQ(patterns.status, 1);
}

TEST(QdvNames, CheckComparesAndReportsTheConvertedNames) {
  SKIP_UNLESS_KNOWN("CP1252");
  // The names differ only in the case of A-Z letters; the 0xE9 byte is the same in both, so they
  // collide once folded.
  Names x({.members = {{.name = "CAF\xE9.TXT", .data = "one"},
                       {.name = "caf\xE9.txt", .data = "two"}}});
  auto checked = x.qdv({"check", "--names=CP1252", "ARCHIVE"});
  EXPECT_EQ(checked.out,
            fixture::lines({"CAF\xC3\xA9.TXT: stored more than once (entry 1 and entry 2)"}));
  EXPECT_EQ(checked.status, 1);
}

// Whether a name is safe depends on what it decodes to, not on its stored
// bytes: a set may spell a separator in letters (UTF-7) or hold the byte of a
// backslash inside a character (SHIFT_JIS). Check finds fault with exactly
// the names extract refuses or leaves out.
TEST(QdvNames, CheckJudgesTheDecodedNamesThatExtractWrites) {
  struct Case {
    const char* what;
    const char* charset;
    std::string stored;
    std::string finding; // check's, after "NAME: "; empty when sound
    std::string written; // the UTF-8 path extract writes; empty when none
  };
  const std::string dot_dot = "unsafe to extract: the name has an empty, . or .. level";
  const Case cases[] = {
      {"a separator spelled in letters", "UTF-7", "a+AC8-..+AC8-x", dot_dot, ""},
      {"levels spelled in letters", "UTF-7", "a+AC8-b", "", "a/b"},
      {"a backslash byte inside a character", "SHIFT_JIS", "a\x95\x5C", "", "a\xE8\xA1\xA8"},
      {"a backslash spelled in letters", "UTF-7", "+AFw-x",
       "unsafe to extract: the name begins with a separator", ""},
      {"bytes the set cannot decode", "SHIFT_JIS", "a\x81",
       "not a SHIFT_JIS name; extract leaves it out", ""},
      {"a dot-dot level in a single-byte set", "CP1252", "..\\x", dot_dot, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!host_knows(c.charset)) continue;
    Names x({.members = {{.name = c.stored, .data = "data"}}});
    const std::string names = std::string("--names=") + c.charset;
    auto checked = x.qdv({"check", names, "ARCHIVE"});
    if (c.finding.empty()) {
      EXPECT_EQ(checked.out, "");
      EXPECT_EQ(checked.status, 0);
    } else {
      EXPECT_NE(checked.out.find(": " + c.finding), std::string::npos) << checked.out;
      EXPECT_EQ(checked.status, 1);
    }
    auto extracted = x.qdv({"extract", names, "-C", "work", "ARCHIVE"});
    std::map<std::string, std::string> tree = utf8_tree(x.work);
    if (c.written.empty()) {
      EXPECT_TRUE(tree.empty());
      EXPECT_EQ(extracted.status, 1);
    } else {
      EXPECT_EQ(tree, (std::map<std::string, std::string>{{c.written, "data"}}));
      EXPECT_EQ(extracted.status, 0) << extracted.err;
    }
  }
}

TEST(QdvNames, AStatefulCharsetIsStoredBackToItsInitialState) {
  SKIP_UNLESS_KNOWN("ISO-2022-JP");
  // Two kanji: an escape into JIS X 0208, their bytes (one a backslash,
  // which is no level here), and the escape back that ends the name.
  const std::string kanji = "\xE6\x97\xA5\xE6\x9C\xAC";
  // ESC $ B enters the two-byte set, `F|` and `K\` are the two letters, and ESC ( B returns to
  // ASCII. Leaving out the last three bytes would end the name in the shifted state.
  const std::string stored = "\x1B$BF|K\\\x1B(B";
  Names x(one_member);
  write_utf8_path(utf8_path(x.work + "/" + kanji), "data");
  auto created = x.qdv({"create", "--names=ISO-2022-JP", "-C", "work", "new.qdv", kanji});
  EXPECT_EQ(created.err, "");
  auto listed = x.qdv({"list", "new.qdv"});
  EXPECT_EQ(listed.out, fixture::lines({stored}));
  // The way back must take the backslash byte as half of the second letter to give the same two
  // kanji.
  auto shown = x.qdv({"list", "--names=ISO-2022-JP", "new.qdv"});
  EXPECT_EQ(shown.out, fixture::lines({kanji}));
}

TEST(QdvNames, EveryCommandLeavesOutAnUndecodableNameAndQuietHidesOnlyTheWord) {
  // What each command does with the name it cannot decode: the same word,
  // the same status; --quiet takes the word away and leaves the status.
  const Archive mixed = {
      .members = {{.name = "caf\xE9.txt", .data = "one"}, {.name = "ok.txt", .data = "two"}}};
  const std::string report =
      fixture::as_printed("qdv: a.qdv: caf\xE9.txt: not a UTF-8 name; left out\n");
  struct Case {
    const char* what;
    std::vector<std::string> words; // --names=UTF-8 goes after the first
    std::string out;
  };
  const Case cases[] = {
      {"list", {"list", "ARCHIVE"}, fixture::lines({"ok.txt"})},
      {"cat", {"cat", "ARCHIVE", "ok.txt"}, "two"},
      {"extract", {"extract", "-C", "work", "ARCHIVE"}, ""},
      {"diff against itself", {"diff", "ARCHIVE", "a.qdv"}, ""},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (quiet ? ", quiet" : ""));
      Names x(mixed);
      std::vector<std::string> words = c.words;
      words.insert(words.begin() + 1, "--names=UTF-8");
      if (quiet) words.insert(words.begin() + 1, "--quiet");
      auto run = x.qdv(words);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.err, quiet ? "" : c.words[0] == "diff" ? report + report : report);
      EXPECT_EQ(run.status, 1);
    }
  }
}

TEST(QdvNames, DeleteMatchesTheConvertedNamesAndKeepsWhatItCannotDecode) {
  // 0xE9 begins no UTF-8 sequence here: no pattern matches that name, and
  // it stays. UTF-8 is known to every build.
  const Archive three = {.members = {{.name = "caf\xC3\xA9.txt", .data = "one"},
                                     {.name = "odd\xE9.txt", .data = "odd"},
                                     {.name = "ok.txt", .data = "two"}}};
  Names x(three);
  auto dry = x.qdv({"delete", "--names=UTF-8", "-n", "-v", "ARCHIVE", "CAF\xC3\xA9.*", "*.txt"});
  EXPECT_EQ(dry.out, fixture::lines({"deleting: caf\xC3\xA9.txt", "deleting: ok.txt"}));
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.status, 0);
  EXPECT_TRUE(fixture::read_file(x.archive_path) == fixture::build_archive(three));

  auto run = x.qdv({"delete", "--names=UTF-8", "--json", "ARCHIVE", "caf\xC3\xA9*"});
  EXPECT_EQ(run.out,
            fixture::lines({"{\"change\":\"deleted\",\"name\":\"caf\xC3\xA9.txt\",\"length\":3}"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(x.qdv({"list", "ARCHIVE"}).out, fixture::lines({"odd\xE9.txt", "ok.txt"}));
}

TEST(QdvNames, TheModdersLoopComesBackWithTheEditAndNothingElse) {
  // A game's archive in CP1252, every uninterpreted byte filled: extract,
  // edit one file, put it back, and every command sees the same tree.
  SKIP_UNLESS_KNOWN("CP1252");
  std::vector<fixture::Member> members = {
      {.name = "README.TXT", .data = "readme"},
      {.name = "TEXTS\\CAF\xC9.TXT", .data = "caf\xE9"},
      {.name = "TEXTS\\na\xEFve.txt", .data = "naive"},
      {.name = "MAPS\\\x80uro\\Ch\xE2teau.dat", .data = std::string(70000, 'm')},
      {.name = "Sounds/\xC6sop.wav", .data = "fable"},
      {.name = std::string("DATA\\F\xFC\xDF.BIN\0after the zero", 28), .data = "feet"},
  };
  const std::string edited_path = "Sounds/\xC3\x86sop.wav"; // the file extract wrote
  Names x(Archive{.members = members, .junk = true});
  fixture::write_file(x.scratch / "before.qdv", fixture::read_file(x.archive_path));
  const std::string names = "--names=CP1252";
  auto extracted = x.qdv({"extract", names, "-C", "work", "ARCHIVE"});
  ASSERT_EQ(extracted.err, "");
  ASSERT_EQ(extracted.status, 0);
  std::map<std::string, std::string> tree = utf8_tree(x.work);

  write_utf8_path(utf8_path(x.work + "/" + edited_path), "a longer fable");
  tree[edited_path] = "a longer fable";
  auto updated = x.qdv({"update", names, "-v", "-C", "work", "ARCHIVE", edited_path});
  EXPECT_EQ(updated.out, fixture::lines({"updating: Sounds/\xC3\x86sop.wav"}));
  EXPECT_EQ(updated.err, "");
  EXPECT_EQ(updated.status, 0);
  // In its place under its own stored bytes, slash and all; no other byte
  // changed, no member added.
  members[4].data = "a longer fable";
  EXPECT_TRUE(fixture::read_file(x.archive_path) ==
              fixture::build_archive({.members = members, .junk = true}));

  auto same = x.qdv({"diff", names, "-C", "work", "ARCHIVE"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.status, 0);
  auto edit = x.qdv({"diff", names, "-C", "work", "before.qdv"});
  EXPECT_EQ(edit.out, fixture::lines({"M Sounds/\xC3\x86sop.wav"}));
  EXPECT_EQ(edit.status, 1);
  auto archives = x.qdv({"diff", names, "before.qdv", "ARCHIVE"});
  EXPECT_EQ(archives.out, fixture::lines({"M Sounds/\xC3\x86sop.wav"}));

  auto sums = x.qdv({"sum", names, "ARCHIVE"});
  if (sums.err.find("not built") == std::string::npos) {
    EXPECT_EQ(sums.status, 0);
    std::map<std::string, std::string> listed;
    for (std::size_t at = 0; at < sums.out.size();) {
      std::size_t end = sums.out.find('\n', at);
      std::string path = sums.out.substr(at + 66, end - at - 66);
      if (!path.empty() && path.back() == '\r') path.pop_back();
      listed[path] = "";
      at = end + 1;
    }
    std::map<std::string, std::string> paths = tree;
    for (auto& [path, bytes] : paths)
      bytes.clear();
    EXPECT_EQ(listed, paths); // the tree's own paths
    fixture::write_file(x.scratch / "sums.txt", sums.out);
    auto checked = x.qdv({"sum", names, "-c", "sums.txt", "ARCHIVE"});
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);
#ifndef _WIN32
    if (fs::exists("/usr/bin/sha256sum")) {
      auto tree_checked = fixture::run_tool({"-c", x.scratch / "sums.txt"},
                                            {.program = "/usr/bin/sha256sum", .directory = x.work});
      EXPECT_EQ(tree_checked.status, 0) << tree_checked.out << tree_checked.err;
    }
#endif
  }

#if QDV_TESTS_MOUNT
  if (fixture::no_fuse_here().empty()) {
    std::string point = x.scratch / "mnt";
    for (const std::string& option : {names, std::string("-oro,names=CP1252")}) {
      SCOPED_TRACE(option);
      fs::create_directory(point);
      auto mounted = x.qdv({"mount", option, "ARCHIVE", "mnt"});
      EXPECT_EQ(mounted.err, "");
      EXPECT_EQ(mounted.status, 0);
      EXPECT_EQ(utf8_tree(point), tree);
      fixture::unmount_lazily(point);
    }
  }
#endif
}
