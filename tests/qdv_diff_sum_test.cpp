// qdv diff and sum end to end: each difference between two archives or an
// archive and its tree, and digests printed and checked as sha256sum does.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::lines;
using fixture::Member;
namespace fs = std::filesystem;

namespace {

std::vector<Member> members() {
  return {
      {.name = "README.TXT", .data = "readme"},
      {.name = "TILES\\A.STI", .data = std::string(70000, 'a')},
      {.name = "tiles/b.sti", .data = "b"},
      {.name = "EMPTY", .data = ""},
  };
}

// The same archive with one byte of its record `index` (or with no index,
// of its header) changed where the format does not look.
std::string touched(std::string bytes, std::size_t count, std::optional<std::size_t> index) {
  // Records are 280 bytes each and stand at the end of the file, so record `index` starts (count -
  // index) * 280 bytes before the end. For index 2 of 4 that is 560 bytes back, and byte 270 of
  // the record is 290 bytes from the end. A `count` that is not the archive's own would land in
  // another record or in member data.
  std::size_t at = index ? bytes.size() - (count - *index) * 280 + 270 : 3;
  // Flipping the lowest bit changes the byte whatever it held, and the length stays as it was.
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  return bytes;
}

} // namespace

TEST(QdvDiff, EachDifferenceBetweenTwoArchivesInTableOrder) {
  struct Case {
    const char* what;
    std::string other;
    std::string out;
    std::string first = {}; // when not the archive of members()
  };
  const std::string mine = fixture::build_archive({.members = members(), .junk = true});
  std::vector<Member> edited = members();
  edited[1].data[69999] = 'b'; // the same length, the last byte differs
  edited[0].data = "readme, longer";
  std::vector<Member> renamed = members();
  renamed[2].name = "NEW";
  renamed.push_back({.name = "Z", .data = "z"});
  std::vector<Member> stale_first = members();
  stale_first.insert(stale_first.begin(), {.name = "readme.txt", .data = "stale"});
  // The later member of a name stands where it is in the table, not where
  // the name was first.
  std::vector<Member> later_twice = members();
  later_twice.insert(later_twice.begin(), {.name = "z", .data = "stale"});
  later_twice.push_back({.name = "Y", .data = "y"});
  later_twice.push_back({.name = "Z", .data = "z"});
  // A name in the same place in both, where a later member of it stands
  // in the other archive: the later one is compared.
  std::vector<Member> replaced_in_place = members();
  replaced_in_place[0].data = "stale";
  replaced_in_place.push_back({.name = "readme.txt", .data = "readme"});
  std::vector<Member> folded = members();
  folded[1].name = "tiles/a.sti";
  folded[2].name = "TILES\\B.STI";
  const Case cases[] = {
      {"the same bytes", mine, ""},
      {"names in other case and with other separators are the same names",
       fixture::build_archive({.members = folded, .junk = true}), ""},
      {"of a name stored twice, the last member counts",
       fixture::build_archive({.members = stale_first, .junk = true}), ""},
      {"in the first archive too", mine, "",
       fixture::build_archive({.members = stale_first, .junk = true})},
      {"bytes that differ, by length and at the last byte",
       fixture::build_archive({.members = edited, .junk = true}),
       lines({"M README.TXT", "M TILES\\A.STI"})},
      {"members only in one, in the order of each",
       fixture::build_archive({.members = renamed, .junk = true}),
       lines({"- tiles/b.sti", "+ NEW", "+ Z"})},
      {"of a name stored twice, the last member counts where it stands",
       fixture::build_archive({.members = later_twice, .junk = true}), lines({"+ Y", "+ Z"})},
      {"of a name in the same place in both, the later member of the other counts",
       fixture::build_archive({.members = replaced_in_place, .junk = true}), ""},
      {"the header's uninterpreted bytes", touched(mine, 4, std::nullopt), lines({"H"})},
      {"a record's uninterpreted bytes", touched(mine, 4, 2), lines({"U tiles/b.sti"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(c.first.empty() ? mine : c.first);
    fixture::write_file(x.scratch / "b.qdv", c.other);
    auto run = x.qdv({"diff", "ARCHIVE", "b.qdv"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.out.empty() ? 0 : 1);
    auto quiet = x.qdv({"diff", "-q", "ARCHIVE", "b.qdv"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, run.status);
  }
}

TEST(QdvDiff, JsonAndTroubleAndTheTreeExtractionWrites) {
  fixture::ScratchArchive x(Archive{.members = members()});
  std::vector<Member> other = members();
  other[0].name = std::string("\xff", 1);
  fixture::write_file(x.scratch / "b.qdv", fixture::build_archive({.members = other}));
  auto json = x.qdv({"diff", "--json", "ARCHIVE", "b.qdv"});
  EXPECT_EQ(json.out, fixture::as_printed("{\"change\":\"-\",\"name\":\"README.TXT\"}\n"
                                          "{\"change\":\"+\",\"name\":\"\xef\xbf\xbd\","
                                          "\"name_hex\":\"ff\"}\n"));
  EXPECT_EQ(json.status, 1);
  // The header has no name.
  fixture::write_file(x.scratch / "c.qdv",
                      touched(fixture::build_archive({.members = members()}), 4, std::nullopt));
  auto header = x.qdv({"diff", "--json", "ARCHIVE", "c.qdv"});
  EXPECT_EQ(header.out, fixture::as_printed("{\"change\":\"H\"}\n"));
  EXPECT_EQ(header.status, 1);

  auto missing = x.qdv({"diff", "ARCHIVE", "nope.qdv"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  // Neither OTHER nor -C, and both: each says what is wrong with the words.
  auto both = x.qdv({"diff", "-C", "work", "ARCHIVE", "b.qdv"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("not both"), std::string::npos) << both.err;
  auto neither = x.qdv({"diff", "ARCHIVE"});
  EXPECT_EQ(neither.status, 2);
  EXPECT_NE(neither.err.find("missing OTHER"), std::string::npos) << neither.err;
  EXPECT_EQ(neither.err.find("not both"), std::string::npos) << neither.err;

  // The tree: as extracted, the same; then edited, made longer with the
  // member's bytes first, cut, added to.
  ASSERT_EQ(x.qdv({"extract", "-C", "work", "ARCHIVE"}).status, 0);
  auto same = x.qdv({"diff", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.status, 0);
  fixture::write_file(x.work + "/README.TXT", "changed");
  fixture::write_file(x.work + "/TILES/A.STI", std::string(70001, 'a'));
  fixture::write_file(x.work + "/EMPTY", "e");
  fs::remove(x.work + "/tiles/b.sti");
  fixture::write_file(x.work + "/TILES/NEW", "new");
  auto tree = x.qdv({"diff", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(tree.out, (lines({"M README.TXT", "M TILES\\A.STI", "- tiles/b.sti", "M EMPTY",
                              "+ TILES\\NEW"})));
  EXPECT_EQ(tree.status, 1);
}

TEST(QdvDiff, OfANameStoredTwiceTheTreeHoldsTheLast) {
  // The same name, and the same path by the other separator: one file each.
  std::vector<Member> stale_first = members();
  stale_first.insert(stale_first.begin(), {.name = "README.TXT", .data = "stale"});
  stale_first.insert(stale_first.begin(), {.name = "TILES/A.STI", .data = "stale"});
  fixture::ScratchArchive x(Archive{.members = stale_first});
  ASSERT_EQ(x.qdv({"extract", "-C", "work", "ARCHIVE"}).status, 0);
  auto same = x.qdv({"diff", "-C", "work", "ARCHIVE"});
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.status, 0);
}

TEST(QdvDiff, MemoryGrowsWithTheRecordsReadNeverWithTheCountClaimed) {
  if (qdv::host_is_windows) GTEST_SKIP() << "a sparse file of a gigabyte";
  struct Case {
    const char* what;
    std::uint32_t count;  // as the header claims
    std::uint64_t length; // of the file, its table a hole
    std::string err;
    int status;
  };
  const Case cases[] = {
      // Far more than a small address space holds, were a member taken for
      // each record claimed; one name, so a handful of bytes when read.
      {"4,000,000 records of one empty name", 4000000, 520 + 4000000ull * 280, "", 0},
      {"a count the file cannot hold", 0xFFFFFFFFu, 4096,
       "qdv: a.qdv: damaged archive: the entry table does not fit the file\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string header(520, '\0');
    for (int i = 0; i < 4; ++i)
      header[512 + i] = static_cast<char>(c.count >> (8 * i));
    fixture::ScratchArchive x(header);
    fixture::write_file(x.scratch / "b.qdv", header);
    for (const std::string& path : {x.archive_path, x.scratch / "b.qdv"})
      fs::resize_file(path, c.length);
    auto run =
        x.qdv({"diff", "ARCHIVE", "b.qdv"}, {.address_space_limit = fixture::small_address_space});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

namespace {

// Runs the tool once and looks for its "not built" message, so the tests ask the binary itself
// whether it can compute digests. Callers skip when this is false.
bool sum_built(const fixture::ScratchArchive& x) {
  return x.qdv({"sum", "ARCHIVE"}).err.find("not built") == std::string::npos;
}

const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string nothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
std::string capitals(std::string digest) {
  for (char& c : digest)
    c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  return digest;
}

// 1,000,000 bytes of 'a', past any one read.
const std::string million = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

} // namespace

TEST(QdvSum, EachMemberAsSha256sumPrintsItNamedByItsTreePath) {
  // DIR\ABC and dir\abc are one name once case is folded, so only the last of the two gets a line.
  // It keeps its own place in the table, which puts it after Big/A, and its backslash is printed
  // as a slash.
  fixture::ScratchArchive x(
      Archive{.members = {{.name = "DIR\\ABC", .data = "abc"},
                          {.name = "empty", .data = ""},
                          {.name = "Big/A", .data = std::string(1000000, 'a')},
                          {.name = "dir\\abc", .data = "the last"}}});
  if (!sum_built(x)) GTEST_SKIP() << "this build has no SHA-256 library";
  auto all = x.qdv({"sum", "ARCHIVE"});
  // Of a name stored twice, the member extraction leaves (digests from
  // sha256sum).
  EXPECT_EQ(all.out,
            (lines({nothing + "  empty", million + "  Big/A",
                    "82a605fd692064ce853c222f838bf8b7e5843dea6e50878a12bfcc2858228c21  dir/abc"})));
  EXPECT_EQ(all.status, 0);
  // A pattern without a match does not stop the others: the line for "empty" is still printed, and
  // the miss shows on standard error and as status 1.
  auto some = x.qdv({"sum", "ARCHIVE", "e*", "nope"});
  EXPECT_EQ(some.out, (lines({nothing + "  empty"})));
  EXPECT_EQ(some.err, fixture::as_printed("qdv: a.qdv: nope: no member matches\n"));
  EXPECT_EQ(some.status, 1);
}

// Members are hashed on several threads, in runs of a few hundred members
// or a few MiB: whatever thread hashed a member, its line comes in table
// order, a damaged one is said and left out in its place, and a member
// replaced by a later one of its name, in another run, is passed over.
TEST(QdvSum, ManyMembersOverManyRunsComeInTableOrder) {
  const std::string digits[] = {
      "6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b", // "1"
      "d4735e3a265e16eee03f59718b9b5d03019c07d8b6c51f90da3a666eec13ab35", // "2"
      "4e07408562bedb8b60ce05c1decfe3ad16b72230967de01f640b7e4729b49fce", // "3"
  };
  const std::size_t count = 3000;
  const std::size_t damaged = 1500;
  const std::size_t replaced = 7;
  Archive archive;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "D\\F" + std::to_string(i);
    if (i == count - 1) name = "d\\f" + std::to_string(replaced);
    Member member{.name = name, .data = std::to_string(i % 3 + 1)};
    std::string digest = digits[i % 3];
    // A few large ones, which end their runs early.
    if (i >= 20 && i < 28) {
      member.data = std::string(1000000, 'a');
      digest = million;
    }
    if (i == damaged) member.data_length = 0x00FFFFFFu;
    archive.members.push_back(member);
    if (i != damaged && i != replaced)
      expected.push_back(digest + "  " + (i == count - 1 ? "d/f7" : "D/F" + std::to_string(i)));
  }
  fixture::ScratchArchive x(archive);
  if (!sum_built(x)) GTEST_SKIP() << "this build has no SHA-256 library";
  auto sums = x.qdv({"sum", "ARCHIVE"});
  EXPECT_EQ(sums.out, lines(expected));
  EXPECT_EQ(sums.err, fixture::as_printed(
                          "qdv: a.qdv: D/F1500: damaged member: runs past the end of the file\n"));
  EXPECT_EQ(sums.status, 1);
}

TEST(QdvSum, CheckSaysOkOrFailedForEachLineAsSha256sumDoes) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"every line OK, either separator, any case, binary mark",
       abc + "  dir/abc\n" + nothing + " *EMPTY\n", lines({"dir/abc: OK", "EMPTY: OK"}), "", 0},
      {"a digest that does not match", nothing + "  DIR\\ABC\n" + nothing + "  empty\n",
       lines({"DIR\\ABC: FAILED", "empty: OK"}),
       "qdv: m.txt: WARNING: 1 computed checksum did NOT match\n", 1},
      {"a member that is not there", nothing + "  nope\n", lines({"nope: FAILED open or read"}),
       "qdv: a.qdv: nope: no such member\n"
       "qdv: m.txt: WARNING: 1 listed member could not be read\n",
       1},
      {"a digest in capitals", capitals(abc) + "  DIR/ABC\n", lines({"DIR/ABC: OK"}), "", 0},
      {"a line that is no digest line", "junk\n" + abc + "  DIR/ABC\n", lines({"DIR/ABC: OK"}),
       "qdv: m.txt: WARNING: 1 line is improperly formatted\n", 0},
      {"a digest line with no name", abc + "  \n" + abc + " *\n" + abc + "  DIR/ABC\n",
       lines({"DIR/ABC: OK"}), "qdv: m.txt: WARNING: 2 lines are improperly formatted\n", 0},
      {"no digest line at all", "junk\n", "",
       "qdv: m.txt: WARNING: 1 line is improperly formatted\n"
       "qdv: m.txt: no properly formatted checksum lines found\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A member of no name, which no line without one means.
    fixture::ScratchArchive x(Archive{.members = {{.name = "DIR\\ABC", .data = "abc"},
                                                  {.name = "empty", .data = ""},
                                                  {.name = "", .data = "abc"}}});
    if (!sum_built(x)) GTEST_SKIP() << "this build has no SHA-256 library";
    fixture::write_file(x.scratch / "m.txt", c.manifest);
    auto run = x.qdv({"sum", "-c", "m.txt", "ARCHIVE"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
  }
}

namespace {

// sha256sum of "1" to "4".
const std::string one = "6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b";
const std::string two = "d4735e3a265e16eee03f59718b9b5d03019c07d8b6c51f90da3a666eec13ab35";
const std::string three = "4e07408562bedb8b60ce05c1decfe3ad16b72230967de01f640b7e4729b49fce";
const std::string four = "4b227777d4dd1fc61c6f884f48641d02b4d121d3fd328cb08b5531fcacdabf8a";

// Names a manifest line would break, and two it would not.
const Archive line_breakers = {.members = {{.name = "LINE\nBREAK", .data = "1"},
                                           {.name = "ENDS IN CR\r", .data = "2"},
                                           {.name = "DIR\\TAB\tIN", .data = "3"},
                                           {.name = "plain", .data = "4"}}};

} // namespace

TEST(QdvSum, ANameThatWouldBreakItsLineIsEscapedAsSha256sumDoes) {
  fixture::ScratchArchive x(line_breakers);
  if (!sum_built(x)) GTEST_SKIP() << "this build has no SHA-256 library";
  auto sums = x.qdv({"sum", "ARCHIVE"});
  EXPECT_EQ(sums.out,
            fixture::as_printed("\\" + one + "  LINE\\nBREAK\n" + "\\" + two + "  ENDS IN CR\\r\n" +
                                three + "  DIR/TAB\tIN\n" + four + "  plain\n"));
  EXPECT_EQ(sums.status, 0);
}

TEST(QdvSum, CheckReadsEscapedNamesAndTellsALineEndFromANamesOwnCr) {
  const std::string all_ok =
      lines({"\\LINE\\nBREAK: OK", "\\ENDS IN CR\\r: OK", "DIR/TAB\tIN: OK", "plain: OK"});
  struct Case {
    const char* what;
    std::string manifest;
    std::string out;
  };
  const Case cases[] = {
      {"as sum writes it",
       "\\" + one + "  LINE\\nBREAK\n\\" + two + "  ENDS IN CR\\r\n" + three + "  DIR/TAB\tIN\n" +
           four + "  plain\n",
       all_ok},
      {"with CR LF line ends",
       "\\" + one + "  LINE\\nBREAK\r\n\\" + two + "  ENDS IN CR\\r\r\n" + three +
           "  DIR/TAB\tIN\r\n" + four + "  plain\r\n",
       all_ok},
      {"a name's own CR written raw, the first line ending in LF",
       four + "  plain\n" + two + "  ENDS IN CR\r\n", lines({"plain: OK", "\\ENDS IN CR\\r: OK"})},
      {"the first line ending in CR LF: every last CR a line end",
       four + "  plain\r\n" + two + "  ENDS IN CR\r\r\n" + four + "  plain\r\n",
       lines({"plain: OK", "\\ENDS IN CR\\r: OK", "plain: OK"})},
      {"a backslash escaped, as sha256sum writes a file's name holding one",
       "\\" + three + "  DIR\\\\TAB\tIN\n", lines({"DIR\\TAB\tIN: OK"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::ScratchArchive x(line_breakers);
    if (!sum_built(x)) GTEST_SKIP() << "this build has no SHA-256 library";
    fixture::write_file(x.scratch / "m.txt", c.manifest);
    auto run = x.qdv({"sum", "-c", "m.txt", "ARCHIVE"});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}
