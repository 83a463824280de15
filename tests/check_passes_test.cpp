// qdv check's member comparisons in budgets too small for one pass: the
// findings, and their order, are the ones a single pass gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "qdv/archive.h"
#include "qdv/check/check_members.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace {

class Recorded : public FindingSink {
public:
  void add(std::string_view name, std::string_view finding) override {
    lines.push_back(std::string(name) + ": " + std::string(finding));
  }
  void stop_if_interrupted() override {}
  std::vector<std::string> lines;
};

std::vector<std::string> compared(const std::string& bytes, std::size_t budget) {
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  EXPECT_TRUE(fixture::write_file(path, bytes));
  qdv::ArchiveFile archive;
  EXPECT_EQ(qdv::open_archive_file(path.c_str(), archive).status, qdv::ArchiveOpen::Opened);
  Recorded recorded;
  EXPECT_TRUE(compare_members(archive, recorded, budget));
  qdv::close_archive_file(archive);
  return recorded.lines;
}

// Budgets from one that holds no name at all to one that holds a few
// hundred members a pass.
const std::size_t small_budgets[] = {16, 100, 200, 1000, 4096, 20000};

// Down to budgets that take a pass for every few members, each pass reading
// the whole table again.
void expect_same_in_every_budget(const std::string& bytes, std::size_t members) {
  std::vector<std::string> whole = compared(bytes, check_memory_budget);
  for (std::size_t budget : small_budgets) {
    if (budget * 2 < members) continue;
    SCOPED_TRACE("budget " + std::to_string(budget));
    EXPECT_EQ(compared(bytes, budget), whole);
  }
}

// `prefix` and a number, appended: GCC 12 warns falsely at -O3 about a
// literal and a number's text added together.
std::string numbered(const char* prefix, std::size_t number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

fixture::Archive random_archive(std::mt19937& random, std::size_t count) {
  const char* pool[] = {"A",   "a",      "B", "x\\y", "x/y",    "X_y",   "x_y",  "",
                        "CON", "..\\up", "q", "Q\\",  "dir\\F", "DIR/f", "dir_f"};
  fixture::Archive archive;
  std::uniform_int_distribution<int> percent(0, 99);
  for (std::size_t i = 0; i < count; ++i) {
    fixture::Member member;
    if (percent(random) < 60) {
      member.name = pool[random() % std::size(pool)];
    } else {
      member.name = numbered("N", random() % (count / 2 + 1));
      if (percent(random) < 30) member.name[0] = 'n';
    }
    member.data_offset = 520 + static_cast<std::uint32_t>(random() % 4000);
    member.data_length = percent(random) < 20 ? 0 : static_cast<std::uint32_t>(random() % 300);
    archive.members.push_back(member);
  }
  return archive;
}

} // namespace

TEST(CheckPasses, FindingsOfManyPassesAreThoseOfOne) {
  std::mt19937 random(20240611);
  for (std::size_t count : {0, 1, 2, 3, 10, 50, 400, 3000}) {
    SCOPED_TRACE("members " + std::to_string(count));
    std::string bytes = fixture::build_archive(random_archive(random, count));
    expect_same_in_every_budget(bytes, count);
  }
}

TEST(CheckPasses, ManyCopiesOfOneNameInAnyBudget) {
  fixture::Archive archive;
  const char* names[] = {"SAME\\NAME", "same\\name", "SAME_NAME"};
  for (int i = 0; i < 2000; ++i) {
    archive.members.push_back(
        {.name = names[i % 3], .data = "", .data_offset = 600, .data_length = 10});
  }
  std::string bytes = fixture::build_archive(archive);
  std::vector<std::string> whole = compared(bytes, check_memory_budget);
  // Stored again: 1333 of the first two names folded, 665 of the third;
  // flattening alike with another folding: 666 of the first name and 666 of
  // the third; overlapping the first member: all 1999 others.
  ASSERT_EQ(whole.size(), 1998u + 1332u + 1999u);
  EXPECT_EQ(whole[1998], "SAME\\NAME: flattens to the same file as SAME_NAME (SAME_NAME)");
  EXPECT_EQ(whole[1999], "SAME_NAME: flattens to the same file as SAME\\NAME (SAME_NAME)");
  EXPECT_EQ(whole[1998 + 1332], "same\\name: overlaps SAME\\NAME (offsets 600 and 600)");
  EXPECT_EQ(whole.back(), "same\\name: overlaps SAME\\NAME (offsets 600 and 600)");
  for (std::size_t budget : {std::size_t{16}, std::size_t{1000}, std::size_t{20000}}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    EXPECT_EQ(compared(bytes, budget), whole);
  }
}

TEST(CheckPasses, OverlapsAcrossPassesKeepTheFurthestReaching) {
  // One long member early, then many short ones inside it and after it.
  fixture::Archive archive;
  archive.members.push_back({.name = "LONG", .data = "", .data_offset = 520, .data_length = 5000});
  for (std::uint32_t i = 0; i < 500; ++i) {
    archive.members.push_back({.name = numbered("S", i),
                               .data = "",
                               .data_offset = 520 + i * 20,
                               .data_length = i % 7 == 0 ? 0u : 25u});
  }
  expect_same_in_every_budget(fixture::build_archive(archive), archive.members.size());
}
