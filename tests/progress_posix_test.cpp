// The progress line of qdv extract and qdv create on a terminal: shown once
// a run has taken a second (made long here by the fault injector's delay),
// kept within the terminal's width, free of stored names, out of the way of
// complaints, and erased at the end; never shown with --no-progress, to a
// pipe, or in a short run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace {

constexpr int member_count = 300;
const std::string member_data(100, 'd');

// What a terminal shows after `bytes`, a row each, trailing blanks left
// off. The pseudo-terminal is raw, so a newline is taken as a terminal in
// its usual mode takes it: back to the first column of the next row.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  for (std::string& row : rows)
    row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

bool blank(const std::vector<std::string>& rows) {
  for (const std::string& row : rows)
    if (!row.empty()) return false;
  return true;
}

// Each time the line was drawn, as drawn: what lies between carriage
// returns, without the blanks that cover a longer line before.
std::vector<std::string> drawn_lines(const std::string& err) {
  std::vector<std::string> drawn;
  std::size_t start = 0;
  while (start <= err.size()) {
    std::size_t end = err.find('\r', start);
    std::string piece = err.substr(start, end == std::string::npos ? end : end - start);
    piece.erase(piece.find_last_not_of(' ') + 1);
    // "qdv: " and the count of members done, the start of even a line cut short.
    if (piece.rfind("qdv: ", 0) == 0 && piece.size() > 5 && piece[5] >= '0' && piece[5] <= '9') {
      drawn.push_back(piece);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return drawn;
}

// What lies between carriage returns, blanks and all: each draw of the line
// and each erasing of it.
std::vector<std::string> drawn_pieces(const std::string& err) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\r', start);
    if (end == std::string::npos) end = err.size();
    if (end > start) pieces.push_back(err.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string numbered(const std::string& prefix, int n) {
  std::string digits = std::to_string(n);
  std::string name = prefix;
  name.append(4 - digits.size(), '0');
  name += digits;
  return name;
}

// `count` members under SECRET\, a name that must never reach the line.
fixture::Archive many_members(int count = member_count) {
  fixture::Archive archive;
  for (int i = 0; i < count; ++i)
    archive.members.push_back({.name = numbered("SECRET\\", i), .data = member_data});
  return archive;
}

// The archive in a.qdv, and its members as files beside it in
// tree/SECRET, for create.
struct ManyMembers : fixture::ScratchArchive {
  explicit ManyMembers(const fixture::Archive& archive = many_members())
      : ScratchArchive(archive), archive(archive) {
    std::filesystem::create_directories(scratch / "tree/SECRET");
    for (const fixture::Member& member : archive.members) {
      std::string path = member.name;
      std::replace(path.begin(), path.end(), '\\', '/');
      fixture::write_file(scratch / ("tree/" + path), member.data);
    }
  }
  fixture::Archive archive;
  fixture::ToolRun extract(std::vector<std::string> options, fixture::ToolOptions tool,
                           const std::vector<std::string>& patterns = {}) const {
    std::vector<std::string> words = {"extract", "-C", "work"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("ARCHIVE");
    words.insert(words.end(), patterns.begin(), patterns.end());
    return qdv(words, tool);
  }
  fixture::ToolRun create(std::vector<std::string> options, fixture::ToolOptions tool) const {
    std::vector<std::string> words = {"create", "-C", "tree"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("new.qdv");
    words.push_back("SECRET");
    return qdv(words, tool);
  }
  fixture::ToolRun run(const std::string& command, const std::vector<std::string>& options,
                       const fixture::ToolOptions& tool) const {
    return command == "extract" ? extract(options, tool) : create(options, tool);
  }
  // What the command made: the tree extracted, or the archive created.
  std::map<std::string, std::string> made(const std::string& command) const {
    if (command == "extract") return fixture::tree_contents(work);
    return {{"new.qdv", fixture::read_file(scratch / "new.qdv")}};
  }
  std::map<std::string, std::string> expected(const std::string& command) const {
    if (command == "create") return {{"new.qdv", fixture::build_archive(archive)}};
    return fixture::tree_contents(scratch / "tree");
  }
};

// Long enough for the line: the first write into a plain file waits.
const char* const long_run = "copy:1:delay:1200";

fixture::ToolOptions on_terminal(std::optional<std::string> fault) {
  fixture::ToolOptions tool;
  tool.stderr_terminal = true;
  tool.fault = std::move(fault);
  return tool;
}

} // namespace

TEST(ProgressPosix, ALongRunShowsTheLineWithinTheWidthAndErasesIt) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  struct Case {
    std::string command;
    unsigned short columns; // 0: the terminal does not say, and 80 is taken
    std::size_t widest;
  };
  const std::vector<Case> cases = {
      {"extract", 0, 79}, {"extract", 40, 39}, {"extract", 24, 23}, {"extract", 16, 15},
      {"create", 0, 79},  {"create", 30, 29},  {"create", 12, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " on " + std::to_string(c.columns) + " columns");
    ManyMembers x;
    fixture::ToolOptions tool = on_terminal(long_run);
    tool.terminal_columns = c.columns;
    fixture::ToolRun run = x.run(c.command, {}, tool);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> drawn = drawn_lines(run.err);
    ASSERT_FALSE(drawn.empty()) << run.err;
    for (const std::string& line : drawn) {
      EXPECT_LE(line.size(), c.widest) << line;
      // Cut short when even the members are wider.
      if (c.widest >= 20) {
        EXPECT_NE(line.find("/300 members"), std::string::npos) << line;
      }
    }
    // The last column is never written, blanks and all: a terminal that
    // wraps there would take the next draw to a new row.
    for (const std::string& piece : drawn_pieces(run.err))
      EXPECT_LE(piece.size(), c.widest) << piece;
    EXPECT_EQ(run.err.find("SECRET"), std::string::npos) << run.err;
    EXPECT_TRUE(blank(screen(run.err))) << run.err;
    EXPECT_EQ(x.made(c.command), x.expected(c.command));
  }
}

TEST(ProgressPosix, TheTotalsAreThoseOfTheMembersSelected) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  ManyMembers x;
  // SECRET\\0000 to SECRET\\0199: 200 members of 100 bytes.
  fixture::ToolRun run = x.extract({}, on_terminal(long_run), {"SECRET/0[01]*"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> drawn = drawn_lines(run.err);
  ASSERT_FALSE(drawn.empty()) << run.err;
  for (const std::string& line : drawn) {
    EXPECT_NE(line.find("/200 members, "), std::string::npos) << line;
    EXPECT_NE(line.find("/19 KiB"), std::string::npos) << line;
  }
}

TEST(ProgressPosix, NothingIsShownWhenNotWantedOrNotNeeded) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    fixture::ToolOptions tool;
    fixture::Archive archive;
  };
  fixture::ToolOptions to_pipe;
  to_pipe.fault = long_run;
  fixture::ToolOptions names_on_the_terminal = on_terminal(long_run);
  names_on_the_terminal.stdout_terminal = true;
  const std::vector<Case> cases = {
      {"--no-progress", {"--no-progress"}, on_terminal(long_run), many_members()},
      {"standard error a pipe", {}, to_pipe, many_members()},
      // Fewer than the members or bytes between looks at the clock, however slow.
      {"a short run", {}, on_terminal(long_run), many_members(3)},
  };
  for (const std::string command : {"extract", "create"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + ": " + c.what);
      if (c.tool.fault && !fixture::fault_injection_available) continue;
      ManyMembers x(c.archive);
      fixture::ToolRun run = x.run(command, c.options, c.tool);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
    }
  }
  if (!fixture::fault_injection_available) return;
  // extract -v: the names on the same terminal are the progress.
  ManyMembers x;
  fixture::ToolRun run = x.extract({"-v"}, names_on_the_terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(ProgressPosix, ComplaintsDuringARunHaveLinesOfTheirOwn) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  fixture::Archive archive = many_members();
  // Refused well after the line shows: it is drawn after the 64th member.
  for (int refused : {100, 200})
    archive.members[refused].name = numbered("..\\ESCAPE", refused);
  ManyMembers x(archive);
  fixture::ToolRun run = x.extract({}, on_terminal(long_run));
  EXPECT_EQ(run.status, 1);
  ASSERT_LT(run.err.find(" members"), run.err.find("ESCAPE")) << run.err;
  std::vector<std::string> complaints;
  for (const std::string& row : screen(run.err))
    if (!row.empty()) complaints.push_back(row);
  ASSERT_EQ(complaints.size(), 2u) << run.err;
  for (const std::string& row : complaints) {
    EXPECT_EQ(row.rfind("qdv: a.qdv: ..\\ESCAPE0", 0), 0u) << row;
    EXPECT_NE(row.find(": refused: "), std::string::npos) << row;
    EXPECT_EQ(row.find("members"), std::string::npos) << row;
  }
}

TEST(ProgressPosix, AnInterruptedRunErasesTheLineFirst) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  // A second's pause, then the interrupt once the line has been drawn: create
  // reads its small files whole, so its steps are reads at offsets.
  const std::pair<std::string, std::string> cases[] = {
      {"extract", "copy:1:delay:1200,copy:150:signal:2"},
      {"create", "pread:100:delay:1200,pread:250:signal:2"}};
  for (const auto& [command, interrupted] : cases) {
    SCOPED_TRACE(command);
    ManyMembers x;
    fixture::ToolRun run = x.run(command, {}, on_terminal(interrupted));
    EXPECT_EQ(run.status, 128 + 2);
    EXPECT_FALSE(drawn_lines(run.err).empty()) << run.err;
    // The terminal echoes the key's ^C where the cursor stands, at the end
    // of the line drawn last; the erasing covers it too, and the run's last
    // words have the row to themselves.
    std::size_t last_draw = std::string::npos;
    for (std::size_t at = run.err.find("\rqdv: "); at != std::string::npos;
         at = run.err.find("\rqdv: ", at + 1)) {
      char next = run.err[at + 6];
      if (next >= '0' && next <= '9') last_draw = at;
    }
    ASSERT_NE(last_draw, std::string::npos) << run.err;
    std::string echoed = run.err;
    echoed.insert(echoed.find('\r', last_draw + 1), "^C");
    for (const std::string& err : {run.err, echoed}) {
      std::vector<std::string> said;
      for (const std::string& row : screen(err))
        if (!row.empty()) said.push_back(row);
      ASSERT_EQ(said.size(), 1u) << err;
      if (command == "extract") {
        std::size_t files = x.made(command).size() - 1; // SECRET, then its files
        EXPECT_EQ(said[0],
                  "qdv: a.qdv: interrupted: " + std::to_string(files) + " of 300 members written");
      } else {
        EXPECT_EQ(said[0], "qdv: new.qdv: interrupted: nothing written; the archive is as it was");
      }
    }
  }
}

TEST(ProgressPosix, ALineThatShrinksLeavesNothingOfTheLongerOneOnTheRow) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  // 300 members of 200 bytes, on 35 columns, drawn after the 64th member
  // (a second's wait first) and after the 128th (a pause between):
  // "qdv: 64/300 members, 12 KiB/58 KiB" fits in 34, and the bytes of
  // "qdv: 128/300 members, 25 KiB/58 KiB" no longer do.
  fixture::Archive archive;
  for (int i = 0; i < member_count; ++i)
    archive.members.push_back({.name = numbered("SECRET\\", i), .data = std::string(200, 'd')});
  ManyMembers x(archive);
  fixture::ToolOptions tool = on_terminal("copy:1:delay:1200,copy:100:delay:400");
  tool.terminal_columns = 35;
  fixture::ToolRun run = x.extract({"-j", "1"}, tool);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> drawn = drawn_lines(run.err);
  ASSERT_GE(drawn.size(), 2u) << run.err;
  EXPECT_EQ(drawn[0], "qdv: 64/300 members, 12 KiB/58 KiB");
  EXPECT_EQ(drawn[1], "qdv: 128/300 members");
  // After each draw the row shows that line and nothing more.
  for (std::size_t end = run.err.find('\r', 1); end != std::string::npos;
       end = run.err.find('\r', end + 1)) {
    std::vector<std::string> rows = screen(run.err.substr(0, end));
    std::size_t start = run.err.rfind('\r', end - 1);
    std::string piece = run.err.substr(start + 1, end - start - 1);
    piece.erase(piece.find_last_not_of(' ') + 1);
    EXPECT_EQ(rows.back(), piece);
  }
  EXPECT_TRUE(blank(screen(run.err))) << run.err;
  EXPECT_EQ(x.made("extract"), x.expected("extract"));
}

TEST(ProgressPosix, NamesPrintedToAFileLeaveTheLineOnTheTerminal) {
  if (!fixture::fault_injection_available) GTEST_SKIP() << "this build cannot inject faults";
  ManyMembers x;
  fixture::ToolOptions tool = on_terminal(long_run);
  tool.stdout_path = x.scratch / "names.txt";
  fixture::ToolRun run = x.extract({"-v"}, tool);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(drawn_lines(run.err).empty()) << run.err;
  EXPECT_TRUE(blank(screen(run.err))) << run.err;
  std::string names = fixture::read_file(x.scratch / "names.txt");
  EXPECT_EQ(names.rfind("SECRET\\0000\n", 0), 0u) << names;
  EXPECT_NE(names.find("SECRET\\0299\n"), std::string::npos) << names;
}
