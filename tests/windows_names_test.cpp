// Names on a Windows console and from a Windows disk: what a user sees in
// a cmd window on any console code page, and what create stores from the
// names the disk holds in UTF-16.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
namespace fs = std::filesystem;

namespace {

fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Every plain file beneath `root`, by its UTF-8 path with `/`.
std::map<std::string, std::string> utf8_tree(const std::string& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::u8string path = fs::relative(entry.path(), root).generic_u8string();
    std::ifstream in(entry.path(), std::ios::binary);
    found[std::string(path.begin(), path.end())] = {std::istreambuf_iterator<char>(in), {}};
  }
  return found;
}

// The console code pages of a cmd window: the OEM page of most systems,
// the ANSI page, and UTF-8 (chcp 65001).
const unsigned console_pages[] = {437, 1252, 65001};

struct Qdv : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  fixture::ToolRun on_console(std::vector<std::string> words, unsigned page) const {
    fixture::ToolOptions tool;
    tool.utf8_arguments = true;
    tool.console_code_page = page;
    return qdv(std::move(words), tool);
  }
  fixture::ToolRun redirected(std::vector<std::string> words) const {
    fixture::ToolOptions tool;
    tool.utf8_arguments = true;
    return qdv(std::move(words), tool);
  }
};

// One name in one character set of the names: the bytes stored, and the
// name as the user reads it (UTF-8). A name the set cannot hold has no
// stored bytes; one whose stored bytes the set leaves undefined is shown
// by no one.
struct NameCase {
  const char* charset; // empty: no --names, the system's ANSI code page (1252 here)
  const char* what;
  std::optional<std::string> stored;
  std::string shown;   // as the name stands on disk and on the console
  bool defined = true; // the stored bytes decode
};

const std::string cyrillic = "\xD0\x96\xD1\x83\xD0\xBA.dat"; // Жук.dat

const NameCase name_cases[] = {
    {"", "ASCII", "plain.txt", "plain.txt"},
    {"", "e acute", "Caf\xE9.sti", "Caf\xC3\xA9.sti"},
    {"", "an undefined byte", "x\x81.dat", "x\xC2\x81.dat"},
    {"", "Cyrillic", std::nullopt, cyrillic},
    {"CP1252", "ASCII", "plain.txt", "plain.txt"},
    {"CP1252", "e acute", "Caf\xE9.sti", "Caf\xC3\xA9.sti"},
    {"CP1252", "an undefined byte", "x\x81.dat", "", false},
    {"CP1252", "Cyrillic", std::nullopt, cyrillic},
    {"CP437", "ASCII", "plain.txt", "plain.txt"},
    {"CP437", "e acute", "Caf\x82.sti", "Caf\xC3\xA9.sti"},
    {"CP437", "0x81, u diaeresis here", "x\x81.dat", "x\xC3\xBC.dat"},
    {"CP437", "Cyrillic", std::nullopt, cyrillic},
    {"UTF-8", "ASCII", "plain.txt", "plain.txt"},
    {"UTF-8", "e acute", "Caf\xC3\xA9.sti", "Caf\xC3\xA9.sti"},
    {"UTF-8", "an undefined byte", "x\x81.dat", "", false},
    {"UTF-8", "Cyrillic", cyrillic, cyrillic},
    {"UTF-8", "CJK", "\xE6\xBC\xA2\xE5\xAD\x97.dat", "\xE6\xBC\xA2\xE5\xAD\x97.dat"}, // 漢字.dat
};

std::vector<std::string> with_names(const NameCase& c, std::vector<std::string> words) {
  if (*c.charset != '\0') words.insert(words.begin() + 1, std::string("--names=") + c.charset);
  return words;
}

// How the console shows a stored name the tool could not read in the set:
// its bytes, a control among them escaped.
std::string escaped(const std::string& stored) {
  std::string shown;
  for (char ch : stored) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80 && byte <= 0x9F) {
      shown += '\\';
      shown += static_cast<char>('0' + (byte >> 6));
      shown += static_cast<char>('0' + ((byte >> 3) & 7));
      shown += static_cast<char>('0' + (byte & 7));
    } else {
      shown += ch;
    }
  }
  return shown;
}

// A control character, as a console would show a name holding one.
std::string on_screen(const NameCase& c) {
  std::string text = c.shown;
  std::size_t c1 = text.find("\xC2\x81");
  if (c1 != std::string::npos) text.replace(c1, 2, "\\201");
  return text;
}

} // namespace

TEST(WindowsNames, ListShowsEveryNameAsWrittenOnEveryConsoleAndBytesWhenRedirected) {
  for (const NameCase& c : name_cases) {
    if (!c.stored) continue;
    SCOPED_TRACE(std::string(c.charset) + " " + c.what);
    Qdv x(Archive{.members = {{.name = *c.stored, .data = "d"}}});
    auto redirected = x.redirected(with_names(c, {"list", "ARCHIVE"}));
    std::string report = "qdv: a.qdv: " + *c.stored + ": not a " + c.charset + " name; left out";
    if (c.defined) {
      EXPECT_EQ(redirected.out, fixture::lines({*c.charset != '\0' ? c.shown : *c.stored}));
      EXPECT_EQ(redirected.status, 0);
    } else {
      EXPECT_EQ(redirected.out, "");
      EXPECT_EQ(redirected.err, fixture::lines({report}));
      EXPECT_EQ(redirected.status, 1);
    }
    for (unsigned page : console_pages) {
      SCOPED_TRACE(page);
      auto shown = x.on_console(with_names(c, {"list", "ARCHIVE"}), page);
      if (c.defined) {
        EXPECT_EQ(shown.out, on_screen(c) + "\n");
        EXPECT_EQ(shown.status, 0);
      } else {
        EXPECT_EQ(shown.out, "qdv: a.qdv: " + escaped(*c.stored) + ": not a " + c.charset +
                                 " name; left out\n");
        EXPECT_EQ(shown.status, 1);
      }
    }
  }
}

TEST(WindowsNames, ExtractWritesTheNameAsWrittenOrReportsIt) {
  for (const NameCase& c : name_cases) {
    if (!c.stored) continue;
    SCOPED_TRACE(std::string(c.charset) + " " + c.what);
    Qdv x(Archive{.members = {{.name = *c.stored, .data = "d"}}});
    auto run = x.on_console(with_names(c, {"extract", "-C", "work", "ARCHIVE"}), 437);
    if (c.defined) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(utf8_tree(x.work), (std::map<std::string, std::string>{{c.shown, "d"}}));
    } else {
      EXPECT_EQ(run.out,
                "qdv: a.qdv: " + escaped(*c.stored) + ": not a " + c.charset + " name; left out\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(utf8_tree(x.work).empty());
    }
  }
}

TEST(WindowsNames, CreateStoresTheNameOnDiskOrRefusesItInTheSetsOwnWords) {
  struct Case {
    const char* charset;
    std::string on_disk; // UTF-8
    std::optional<std::string> stored;
    std::string on_screen; // the name in the refusal, as the console shows it
  };
  const std::string control = "x\xC2\x81.dat"; // U+0081, undefined in CP1252
  const Case cases[] = {
      {"", "plain.txt", "plain.txt", ""},
      {"", "Caf\xC3\xA9.sti", "Caf\xE9.sti", ""},
      {"", cyrillic, std::nullopt, "???.dat"},
      // Without --names a byte is the ANSI calls' own, defined or not.
      {"", control, "x\x81.dat", ""},
      {"CP1252", "Caf\xC3\xA9.sti", "Caf\xE9.sti", ""},
      {"CP1252", cyrillic, std::nullopt, cyrillic},
      {"CP1252", control, std::nullopt, "x\\302\\201.dat"},
      {"CP437", "Caf\xC3\xA9.sti", "Caf\x82.sti", ""},
      {"CP437", cyrillic, std::nullopt, cyrillic},
      {"CP437", control, std::nullopt, "x\\302\\201.dat"},
      {"UTF-8", "Caf\xC3\xA9.sti", "Caf\xC3\xA9.sti", ""},
      {"UTF-8", cyrillic, cyrillic, ""},
      {"UTF-8", control, control, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.on_disk);
    Qdv x(Archive{.members = {}});
    fs::create_directories(utf8_path(x.work + "/Textures"));
    std::ofstream(utf8_path(x.work + "/Textures/" + c.on_disk), std::ios::binary) << "d";
    std::ofstream(utf8_path(x.work + "/plain.txt"), std::ios::binary) << "p";
    std::vector<std::string> words = {"create", "-C", "work", "new.qdv", "."};
    if (*c.charset != '\0') words.insert(words.begin() + 1, std::string("--names=") + c.charset);
    auto run = x.on_console(words, 437);
    if (c.stored) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.status, 0);
      auto listed = x.redirected({"list", "new.qdv"});
      EXPECT_EQ(listed.out, fixture::lines({"Textures\\" + *c.stored, "plain.txt"}));
    } else {
      std::string set = *c.charset != '\0' ? c.charset : "CP1252";
      EXPECT_EQ(run.out, "qdv: Textures\\" + c.on_screen + ": refused: not representable in " +
                             set + "; try --names=UTF-8\nqdv: new.qdv: nothing written\n");
      EXPECT_EQ(run.status, 2);
      EXPECT_FALSE(fs::exists(x.scratch / "new.qdv"));
    }
  }
}

TEST(WindowsNames, UpdateDiffAndSumShowAndMatchTheNameAsWritten) {
  for (const NameCase& c : name_cases) {
    if (!c.stored) continue;
    SCOPED_TRACE(std::string(c.charset) + " " + c.what);
    Qdv x(Archive{.members = {{.name = *c.stored, .data = "old"}}});
    std::string report =
        "qdv: a.qdv: " + escaped(*c.stored) + ": not a " + c.charset + " name; left out\n";
    auto summed = x.on_console(with_names(c, {"sum", "ARCHIVE"}), 437);
    if (c.defined) {
      EXPECT_EQ(summed.out, "cba06b5736faf67e54b07b561eae94395e774c517a7d910a54369e1263ccfbd4  " +
                                on_screen(c) + "\n");
      EXPECT_EQ(summed.status, 0);
    } else {
      EXPECT_EQ(summed.out, report);
      EXPECT_EQ(summed.status, 1);
      continue;
    }
    // The file on disk under the name as written replaces the member.
    std::ofstream(utf8_path(x.work + "/" + c.shown), std::ios::binary) << "new";
    auto differs = x.on_console(with_names(c, {"diff", "-C", "work", "ARCHIVE"}), 437);
    EXPECT_NE(differs.out.find(on_screen(c)), std::string::npos) << differs.out;
    EXPECT_EQ(differs.status, 1);
    auto updated = x.on_console(with_names(c, {"update", "-C", "work", "ARCHIVE", "."}), 437);
    EXPECT_EQ(updated.out, "");
    EXPECT_EQ(updated.status, 0);
    EXPECT_EQ(x.redirected({"list", "ARCHIVE"}).out, fixture::lines({*c.stored}));
    auto same = x.on_console(with_names(c, {"diff", "-C", "work", "ARCHIVE"}), 437);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.status, 0);
  }
}
