// Which worker writes which member: members whose order shows in the files
// stay on one worker, or wait, while any earlier one they meet is in
// flight; the rest spread, small ones in stretches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/member_schedule.h"
#include "qdv/member.h"
#include "qdv/output_name.h"

namespace {

qdv::MemberFootprint tree(const std::string& name, bool windows_rules = false) {
  qdv::TreePath path =
      qdv::split_tree_name(reinterpret_cast<const unsigned char*>(name.data()), name.size());
  return qdv::tree_footprint(path, windows_rules);
}

// The footprint of the file PREFIX followed by the number.
qdv::MemberFootprint numbered(const char* prefix, int number) {
  std::string name = prefix;
  name += std::to_string(number);
  return tree(name);
}

constexpr std::uint64_t large = qdv::small_member_limit;

} // namespace

TEST(SameFileForm, NamesAHostMayTakeForOneFileHaveOneForm) {
  struct Case {
    const char* what;
    std::string one;
    std::string other;
    bool windows_rules;
    bool same;
  };
  const Case cases[] = {
      {"A-Z folded", "Tiles/GRASS.sti", "TILES/grass.STI", false, true},
      {"nothing else folded", "caf\xc3\xa9", "CAF\xc3\x89", false, false},
      {"another letter", "A", "B", false, false},
      {"Windows: beyond ASCII folded alike", "caf\xc3\xa9", "CAF\xc3\x89", true, true},
      {"Windows: dotless i and i", "f\xc4\xb1le", "FILE", true, true},
      {"Windows: long s and s", "\xc5\xbftop", "stop", true, true},
      {"Windows: the Kelvin sign and k", "\xe2\x84\xaa.dat", "k.dat", true, true},
      {"Windows: other letters still differ", "A.dat", "B.dat", true, false},
      {"Windows: different lengths around them", "xi", "xiy", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qdv::same_file_form(c.one, c.windows_rules) ==
                  qdv::same_file_form(c.other, c.windows_rules),
              c.same);
  }
}

TEST(MemberFootprint, OneWorkedOutBesideANeighbourIsTheWholeOne) {
  struct Case {
    const char* neighbour;
    const char* member;
    bool windows_rules;
  };
  const Case cases[] = {
      {"MAPS\\A1\\TOWN.DAT", "MAPS\\A1\\town.dat", false},
      {"TOP", "other", false},
      {"Ki\\S\\x", "Ki\\S\\\xe2\x84\xaa", true},
      {"caf\xc3\xa9\\a", "caf\xc3\xa9\\B", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    qdv::MemberFootprint neighbour = tree(c.neighbour, c.windows_rules);
    qdv::MemberFootprint whole = tree(c.member, c.windows_rules);
    std::string name = c.member;
    qdv::TreePath path =
        qdv::split_tree_name(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    qdv::MemberFootprint beside = tree("LEFT\\OVER\\FROM\\BEFORE");
    qdv::footprint_beside(neighbour, path, beside, c.windows_rules);
    EXPECT_EQ(beside.file, whole.file);
    EXPECT_EQ(beside.levels, whole.levels);
    EXPECT_EQ(beside.spellings, whole.spellings);
  }
}

TEST(MemberScheduler, MembersThatMeetAnEarlierOneInFlightGoWhereItIs) {
  struct Case {
    const char* what;
    std::string earlier;
    std::string later;
    bool meets;
  };
  const Case cases[] = {
      {"the same file", "MAPS\\TOWN.DAT", "MAPS\\TOWN.DAT", true},
      {"the same file but for case", "MAPS\\TOWN.DAT", "maps\\town.dat", true},
      {"a file, then a level of its name", "A", "A\\B", true},
      {"a file, then a deeper level of its name", "A\\B", "a\\b\\C", true},
      {"a level, then a file of its name", "A\\B", "A", true},
      {"a deep level, then a file of its name", "A\\B\\C", "A\\B", true},
      {"a level both need, spelled alike", "A\\B", "A\\C", false},
      {"a level both need, spelled otherwise", "TILES\\A", "tiles\\B", true},
      {"a deeper level spelled otherwise", "T\\U\\A", "T\\u\\B", true},
      {"names that only begin alike", "AB", "A\\B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qdv::MemberScheduler scheduler(4);
    unsigned first = scheduler.place(tree(c.earlier), large);
    // Large members spread: without the earlier one, the later one would
    // go elsewhere.
    unsigned second = scheduler.place(tree(c.later), large);
    EXPECT_EQ(second == first, c.meets);
  }
}

TEST(MemberScheduler, MemberMeetingOnesOnTwoWorkersWaitsForOneToBeDone) {
  qdv::MemberScheduler scheduler(4);
  qdv::MemberFootprint c = tree("A\\B\\C");
  qdv::MemberFootprint d = tree("A\\B\\D");
  qdv::MemberFootprint file = tree("a\\b");
  // Two members that only share levels go to two workers.
  unsigned on_c = scheduler.place(c, large);
  unsigned on_d = scheduler.place(d, large);
  EXPECT_NE(on_c, on_d);
  // A file where both need a directory meets both.
  EXPECT_EQ(scheduler.place(file, large), qdv::MemberScheduler::must_wait);
  EXPECT_EQ(scheduler.place(file, large), qdv::MemberScheduler::must_wait);
  scheduler.done(c, on_c);
  EXPECT_EQ(scheduler.place(file, large), on_d);
  // Once every member it met is done, it may go anywhere.
  scheduler.done(d, on_d);
  scheduler.done(file, on_d);
  EXPECT_NE(scheduler.place(file, large), on_d);
}

// The workers of members placed one after another, and how often the
// worker changed from one member to the next.
struct Placed {
  std::vector<unsigned> workers;
  std::size_t changes = 0;
};
Placed place_all(qdv::MemberScheduler& scheduler, const std::vector<std::string>& names,
                 std::uint64_t bytes) {
  Placed placed;
  for (const std::string& name : names) {
    placed.workers.push_back(scheduler.place(tree(name), bytes));
    if (placed.workers.size() > 1 && placed.workers.back() != placed.workers.end()[-2])
      ++placed.changes;
  }
  return placed;
}

TEST(MemberScheduler, SmallMembersGoInStretchesAndLargeOnesSpread) {
  // Small directories: stretches of several, every worker used.
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i)
    names.push_back(std::string("D").append(std::to_string(i / 20)) + "\\S" + std::to_string(i));
  qdv::MemberScheduler scheduler(3);
  Placed stretches = place_all(scheduler, names, 1000);
  EXPECT_GT(stretches.changes, 2u);
  EXPECT_LT(stretches.changes, names.size() / 8);
  for (unsigned worker = 0; worker < 3; ++worker)
    EXPECT_GT(scheduler.in_flight(worker), 0u) << worker;
  // Empty members end a stretch too.
  qdv::MemberScheduler empties(2);
  unsigned first = empties.place(tree("E0"), 0);
  bool moved = false;
  for (int i = 1; i < 5000 && !moved; ++i)
    moved = empties.place(numbered("E", i), 0) != first;
  EXPECT_TRUE(moved);
  // Large members go where least is in flight.
  qdv::MemberScheduler spread(4);
  std::vector<std::size_t> placed(4, 0);
  for (int i = 0; i < 8; ++i)
    ++placed[spread.place(numbered("L", i), large)];
  EXPECT_EQ(placed, (std::vector<std::size_t>{2, 2, 2, 2}));
}

TEST(MemberScheduler, ADirectoryKeepsToOneWorkerUntilItHasHadMany) {
  // Two workers making files in one directory take turns on its lock, so a
  // stretch goes on through a directory well past where it would end
  // between directories, and still ends in a directory of a great many.
  struct Case {
    const char* what;
    int members;
    bool one_directory;
    bool shared_out;
  };
  const Case cases[] = {
      {"a directory of a few hundred", 400, true, false},
      {"as many in directories of ten", 400, false, true},
      {"a directory of thousands", 4000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    for (int i = 0; i < c.members; ++i) {
      std::string directory = "D";
      if (!c.one_directory) directory += std::to_string(i / 10);
      names.push_back(directory + "\\F" + std::to_string(i));
    }
    qdv::MemberScheduler scheduler(4);
    Placed placed = place_all(scheduler, names, 2000);
    EXPECT_EQ(placed.changes != 0, c.shared_out) << placed.changes;
  }
}

TEST(MemberScheduler, FilesStillInFlightAreFoundAmongThousandsComingAndGoing) {
  // Thousands in flight at once, and half of them done: each file still in
  // flight keeps its worker, however the table of them grew and closed up.
  qdv::MemberScheduler scheduler(4);
  constexpr int count = 6000;
  std::vector<qdv::MemberFootprint> files;
  std::vector<unsigned> workers;
  for (int i = 0; i < count; ++i) {
    files.push_back(numbered(i % 2 == 0 ? "D\\E" : "F", i));
    workers.push_back(scheduler.place(files.back(), large));
  }
  for (int i = 0; i < count / 2; ++i)
    scheduler.done(files[i], workers[i]);
  // Backwards, so that spreading them anew would not happen to give each
  // the worker it had.
  for (int i = count - 1; i >= count / 2; --i)
    ASSERT_EQ(scheduler.place(files[i], large), workers[i]) << i;
}
