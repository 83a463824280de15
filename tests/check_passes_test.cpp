// qdv check's member comparisons in budgets too small for one pass: the
// findings, and their order, are the ones a single pass gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_hash.h"
#include "qdv/archive.h"
#include "qdv/ascii_case.h"
#include "qdv/check/check_members.h"
#include "support/archive_builder.h"
#include "support/colliding_names.h"
#include "support/tool_run.h"

namespace {

// A comparison that looks at the interrupt and reports this often in all
// has gone round in circles: the most any case here takes is some 17,000.
constexpr std::size_t most_looks = 50000;

struct NeverEnds {};

class Recorded : public FindingSink {
public:
  void add(std::string_view name, std::string_view finding) override {
    lines.push_back(std::string(name) + ": " + std::string(finding));
    if (++looks == most_looks) throw NeverEnds{};
  }
  void stop_if_interrupted() override {
    if (++looks == most_looks) throw NeverEnds{};
  }
  std::vector<std::string> lines;
  std::size_t looks = 0;
};

std::vector<std::string> compared(const std::string& bytes, std::size_t budget) {
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  EXPECT_TRUE(fixture::write_file(path, bytes));
  qdv::ArchiveFile archive;
  EXPECT_EQ(qdv::open_archive_file(path.c_str(), archive).status, qdv::ArchiveOpen::Opened);
  Recorded recorded;
  try {
    EXPECT_TRUE(compare_members(archive, recorded, budget));
  } catch (const NeverEnds&) {
    ADD_FAILURE() << "the comparison does not end";
  }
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

std::string capitals(std::string name) {
  for (char& c : name)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name;
}

// Names of one FNV-1a hash in twos and fours, and the same in capitals or
// flattening alike.
const std::string a = fixture::fnv_pair[0];
const std::string b = fixture::fnv_pair[1];
const std::string ac = a + fixture::after_fnv_pair[0][0];
const std::string ad = a + fixture::after_fnv_pair[0][1];
const std::string bc = b + fixture::after_fnv_pair[0][0];
const std::string bd = b + fixture::after_fnv_pair[0][1];

fixture::Archive random_archive(std::mt19937& random, std::size_t count) {
  const std::string pool[] = {
      "A",   "a",      "B", "x\\y",       "x/y",    "X_y",     "x_y",   "",
      "CON", "..\\up", "q", "Q\\",        "dir\\F", "DIR/f",   "dir_f", a,
      b,     ac,       bd,  capitals(bc), a + "/x", b + "\\x", ad,      capitals(a) + "_x",
      "X",   "Dir"};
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

// LONG, 5000 bytes from 520, then `count` members S0, S1, ... from 520 on,
// `step` bytes apart, of length `length(i)`.
fixture::Archive long_then_others(std::uint32_t count, std::uint32_t step,
                                  std::uint32_t (*length)(std::uint32_t)) {
  fixture::Archive archive;
  archive.members.push_back({.name = "LONG", .data = "", .data_offset = 520, .data_length = 5000});
  for (std::uint32_t i = 0; i < count; ++i) {
    archive.members.push_back({.name = numbered("S", i),
                               .data = "",
                               .data_offset = 520 + i * step,
                               .data_length = length(i)});
  }
  return archive;
}

TEST(CheckPasses, OverlapsAcrossPassesKeepTheFurthestReaching) {
  // Many short ones inside it and after it.
  fixture::Archive archive =
      long_then_others(500, 20, [](std::uint32_t i) { return i % 7 == 0 ? 0u : 25u; });
  expect_same_in_every_budget(fixture::build_archive(archive), archive.members.size());
}

TEST(CheckPasses, OverlapsOfEqualEndsAreAgainstTheFirstToReachThere) {
  // Each reaching to LONG's end, then one inside them all: every one
  // overlaps LONG, the first to reach that far.
  fixture::Archive archive =
      long_then_others(300, 10, [](std::uint32_t i) { return 5000 - i * 10; });
  archive.members.push_back({.name = "INSIDE", .data = "", .data_offset = 5000, .data_length = 1});
  std::string bytes = fixture::build_archive(archive);
  std::vector<std::string> whole = compared(bytes, check_memory_budget);
  ASSERT_EQ(whole.size(), 301u);
  for (std::uint32_t i = 0; i < 300; ++i) {
    EXPECT_EQ(whole[i], numbered("S", i) + ": overlaps LONG (offsets 520 and " +
                            std::to_string(520 + i * 10) + ")");
  }
  EXPECT_EQ(whole.back(), "INSIDE: overlaps LONG (offsets 520 and 5000)");
  expect_same_in_every_budget(bytes, archive.members.size());
}

TEST(CheckPasses, TheCollidingNamesCollide) {
  auto folded = [](const std::string& name) {
    return qdv::hash_name(name, [](unsigned char c) { return qdv::fold_ascii_case(c); });
  };
  EXPECT_EQ(qdv::hash_name(a), qdv::hash_name(b));
  EXPECT_EQ(folded(capitals(a)), qdv::hash_name(b));
  EXPECT_EQ(qdv::hash_name(a + "_x"), qdv::hash_name(b + "_x"));
  for (const std::string& name : {ad, bc, bd})
    EXPECT_EQ(qdv::hash_name(name), qdv::hash_name(ac)) << name;
  std::string second_pair = a + fixture::after_fnv_pair[1][0];
  EXPECT_EQ(qdv::hash_name(b + fixture::after_fnv_pair[1][1]), qdv::hash_name(second_pair));
  // Told apart by the second hash.
  EXPECT_NE(qdv::strong_hash_name(a), qdv::strong_hash_name(b));
}

TEST(CheckPasses, NamesWhoseHashesCollideInAnyBudget) {
  fixture::Archive archive;
  for (const std::string& name : {b, a, capitals(a), capitals(b), a + "\\x", b + "/x", a + "/x",
                                  b + "\\x", ac, bd, capitals(ac), bc, capitals(bd), ad, ac}) {
    archive.members.push_back({.name = name, .data = "", .data_offset = 520, .data_length = 0});
  }
  std::string bytes = fixture::build_archive(archive);
  std::vector<std::string> whole = compared(bytes, check_memory_budget);
  // Each name's findings together, in the order of the later member; the
  // names of one FNV-1a hash in the order of the second hash.
  const std::vector<std::string> expected = {
      b + ": stored more than once (entry 1 and entry 4)",
      a + ": stored more than once (entry 2 and entry 3)",
      bd + ": stored more than once (entry 10 and entry 13)",
      ac + ": stored more than once (entry 9 and entry 11)",
      ac + ": stored more than once (entry 9 and entry 15)",
      a + "\\x: flattens to the same file as " + a + "/x (" + a + "_x)",
      b + "/x: flattens to the same file as " + b + "\\x (" + b + "_x)",
      // Each beneath the folder of its own name, not of the other's.
      b + ": a file where a folder must be (entry 1; entry 6 is beneath it)",
      a + ": a file where a folder must be (entry 2; entry 5 is beneath it)",
      capitals(a) + ": a file where a folder must be (entry 3; entry 5 is beneath it)",
      capitals(b) + ": a file where a folder must be (entry 4; entry 6 is beneath it)",
  };
  EXPECT_EQ(whole, expected);
  for (std::size_t budget : small_budgets) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    EXPECT_EQ(compared(bytes, budget), whole);
  }
}
