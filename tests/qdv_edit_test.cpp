// qdv update, delete and create --like end to end: the archive after each,
// byte for byte, with every uninterpreted byte filled, names of every form
// and what is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "qdv/host_types.h"
#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::Member;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// Names of every form: a slash for a level, bytes after the name's zero,
// mixed case, a name stored twice in two cases, one no extraction takes, an
// empty one and the longest.
std::vector<Member> every_form() {
  // The position of each member matters: the tests pick members by index, such as 3 for TAIL.DAT,
  // 4 and 8 for the two DUPs and 9 for the longest name, 200 + 1 + 54 = 255 bytes. TAIL.DAT is
  // built with an explicit length of 28 because a std::string made from the bare literal would
  // stop at the zero after 8 bytes.
  return {
      {.name = "README.TXT", .data = "readme"},
      {.name = "TILES\\A.STI", .data = std::string(70000, 'a')},
      {.name = "tiles/b.sti", .data = "b"},
      {.name = std::string("TAIL.DAT\0kept after the zero", 28), .data = "tail"},
      {.name = "DUP", .data = "first"},
      {.name = "..\\UNSAFE", .data = "unsafe"},
      {.name = "", .data = "nameless"},
      {.name = "Mixed\\Case.Txt", .data = ""},
      {.name = "dup", .data = "second"},
      {.name = std::string(200, 'D') + "\\" + std::string(54, 'F'), .data = "longest"},
  };
}

// The flag fills the uninterpreted bytes, so an edit that zeroed or dropped any of them gives a
// different file.
Archive with_junk(std::vector<Member> members) {
  return {.members = std::move(members), .junk = true};
}

// `bytes` with the uninterpreted bytes of record `index` zero, as a member
// new to the archive has them.
std::string clean_record(std::string bytes, std::size_t count, std::size_t index) {
  // Records are 280 bytes each and end the file, so the place is counted back from the end; the
  // uninterpreted bytes are a record's last 16, from offset 264. With 12 records, index 10 starts
  // at size - 560 and its bytes at size - 296; index 11 has the file's last 16. `count` must be
  // the number of records in `bytes`, or the wrong place is zeroed.
  std::size_t at = bytes.size() - (count - index) * 280 + 264;
  bytes.replace(at, 16, std::string(16, '\0'));
  return bytes;
}

// One scratch directory for each run, with the archive in it and the input files in a tree beside
// it. The inherited constructors take either a described archive or ready-made bytes, which lets a
// test alter bytes that the description has no field for.
struct Edit : fixture::ScratchArchive {
  using ScratchArchive::ScratchArchive;
  // Initialized after the base, so `scratch` is already set. It is only a path: the directory
  // comes into being with the first put(), and a test that needs it earlier must create it.
  std::string tree = scratch / "tree";

  // `path` is relative to tree/ and may hold slashes, since missing parent directories are made
  // first. Existing files are overwritten, which is how extracted files get edited.
  void put(const std::string& path, const std::string& bytes) const {
    fs::path file = fs::path(tree) / path;
    fs::create_directories(file.parent_path());
    fixture::write_file(file.string(), bytes);
  }
  // Read from disk at each call, so a copy taken before a run can be compared with the file after
  // it.
  std::string archive() const { return fixture::read_file(archive_path); }
  // Nothing but what the test made stands beside the archive.
  Contents left_over() const {
    // Erasing a name that is not there does nothing, so one list serves tests that make just some
    // of these. What remains would be something the run left behind, such as a temporary file.
    // new.qdv is not in the list, so a test that creates it cannot expect this to be empty.
    Contents all = beside();
    for (const char* made : {"a.qdv", "work", "tree", "order.txt"})
      all.erase(made);
    return all;
  }
};

} // namespace

// Each case rebuilds the expected archive from the member list as it should be afterwards and
// compares whole files, so order, stored names, data and uninterpreted bytes are checked at once.
TEST(QdvUpdate, FilesTakeTheirMembersPlacesAndEveryOtherByteStays) {
  struct Case {
    const char* what;
    Contents files;                 // beneath tree/
    std::vector<std::string> words; // after "update -C tree ARCHIVE"
    std::vector<Member> after;
    // Indexes into `after`, not into the archive before the update.
    std::vector<std::size_t> new_records; // members new to the archive
    std::string err = "";
  };
  std::vector<Member> all = every_form();
  // Works on a copy, so the cases do not affect one another. The whole member is replaced, which
  // is why the name must be given even where it stays.
  auto edited = [&](std::size_t index, const std::string& name, const std::string& data) {
    std::vector<Member> members = all;
    members[index] = {.name = name, .data = data};
    return members;
  };
  // Index 8 is edited before index 4 is erased; the other way round, "dup" would already have
  // moved to 7 and the edit would hit the longest name.
  std::vector<Member> dup_replaced = edited(8, "dup", "new dup");
  dup_replaced.erase(dup_replaced.begin() + 4);
  // The ten members keep indexes 0 to 9, so the two new ones are 10 and 11, the numbers their case
  // gives as new records. Z goes before A to show that the order given counts, not the alphabet.
  std::vector<Member> added = all;
  added.push_back({.name = "NEW\\Z", .data = "z"});
  added.push_back({.name = "A", .data = std::string(20000, 'n')});
  const Case cases[] = {
      {"a member of another length",
       {{"README.TXT", "edited, and longer"}},
       {"README.TXT"},
       edited(0, "README.TXT", "edited, and longer"),
       {}},
      {"named in another case, it keeps its place and its stored name",
       {{"tiles/a.sti", "short"}},
       {"tiles/a.sti"},
       edited(1, "TILES\\A.STI", "short"),
       {}},
      {"with --rename, it takes the name as given",
       {{"tiles/a.sti", "short"}},
       {"--rename", "tiles/a.sti"},
       edited(1, "tiles\\a.sti", "short"),
       {}},
      {"a name stored with a slash keeps its slash",
       {{"TILES/B.STI", "B"}},
       {"TILES/B.STI"},
       edited(2, "tiles/b.sti", "B"),
       {}},
      {"with --rename, a backslash",
       {{"tiles/b.sti", "B"}},
       {"tiles/b.sti", "--rename"},
       edited(2, "tiles\\b.sti", "B"),
       {}},
      {"the bytes after a name's zero stay",
       {{"tail.dat", "new tail"}},
       {"tail.dat"},
       edited(3, all[3].name, "new tail"),
       {}},
      {"a name stored twice: the last takes the file and keeps its name, the earlier goes",
       {{"DUP", "new dup"}},
       {"DUP"},
       dup_replaced,
       {}},
      {"new names at the end, in the order given",
       {{"NEW/Z", "z"}, {"A", std::string(20000, 'n')}},
       {"NEW/Z", "A"},
       added,
       {10, 11},
       "qdv: adding 'NEW\\Z': no member of that name\n"
       "qdv: adding 'A': no member of that name\n"},
      {"from a list",
       {{"README.TXT", "listed"}},
       {"-T", "order.txt"},
       edited(0, "README.TXT", "listed"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(with_junk(all));
    for (const auto& [path, bytes] : c.files)
      x.put(path, bytes);
    // Written for each case though one reads it; left_over() disregards it. It lies beside the
    // archive and not in tree/, so the list is found from the working directory even after -C
    // tree, while the names inside it are looked up beneath tree/.
    fixture::write_file(x.scratch / "order.txt", "README.TXT\n");
    std::vector<std::string> words = {"update", "-C", "tree", "ARCHIVE"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto run = x.qdv(words);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, 0);
    // The builder fills the uninterpreted bytes of all records, but a member new to the archive
    // has zeros there, so those records are zeroed in the expectation before the comparison.
    std::string expected = fixture::build_archive(with_junk(c.after));
    for (std::size_t index : c.new_records)
      expected = clean_record(expected, c.after.size(), index);
    // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of binary
    // bytes.
    EXPECT_TRUE(x.archive() == expected);
    EXPECT_TRUE(x.left_over().empty());
  }
}

// Four ways to fail, all with status 2, and in each the old bytes must still be there with nothing
// new beside them.
TEST(QdvUpdate, WhatTheFormatCannotHoldIsRefusedAndTheArchiveLeftAsItWas) {
  struct Case {
    const char* what;
    Archive archive;
    std::vector<std::string> words;
    std::string err;
  };
  // 200 bytes for the directory and 60 for the file are each short enough for common file systems,
  // while the stored name comes to 200 + 1 + 60 = 261, past the limit of 255.
  const std::string level(200, 'D');
  const Case cases[] = {
      {"a stored name over 255 bytes",
       with_junk({{.name = "A", .data = "a"}}),
       {level + "/" + std::string(60, 'F')},
       "qdv: " + level + "\\" + std::string(60, 'F') +
           ": refused: a stored name of 261 bytes (at most 255 fit)\n"},
      {"a file that is not there", with_junk({{.name = "A", .data = "a"}}), {"NOPE"}, ""},
      {"a kept member that runs past the end of the file",
       with_junk({{.name = "CUT", .data_offset = 0xFFFFFF00u, .data_length = 9},
                  {.name = "A", .data = "a"}}),
       {"A"},
       "qdv: a.qdv: CUT: damaged member: 9 bytes stored, 0 in the file\n"},
      {"nothing named",
       with_junk({{.name = "A", .data = "a"}}),
       {},
       "qdv: update: nothing to store: name PATHs or give -T LIST\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(c.archive);
    std::string before = x.archive();
    // A and the long-named file exist in every case, so the refusals come from the name's length
    // or from the damaged member CUT, not from a missing input. CUT is not named in the update,
    // but it would have to be copied to the new archive, and its offset lies far past the end of
    // the file.
    x.put("A", "new");
    fs::create_directories(x.tree + "/" + level);
    x.put(level + "/" + std::string(60, 'F'), "long");
    std::vector<std::string> words = {"update", "-C", "tree", "ARCHIVE"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto run = x.qdv(words);
    // An empty `err` does not mean silence here: it marks the message whose ending is not fixed by
    // the test, so just its beginning is compared. rfind with position 0 looks at the start alone
    // and gives 0 on a match.
    if (c.err.empty()) {
      EXPECT_EQ(run.err.rfind("qdv: " + fixture::host_path("tree/NOPE") + ": ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, fixture::as_printed(c.err));
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(x.archive() == before);
    EXPECT_TRUE(x.left_over().empty());
  }
}

TEST(QdvEdit, TheArchiveAmongItsOwnInputsIsLeftOutAndAloneIsNotWritten) {
  // Left out as a file the walk cannot store is, with status 1; with
  // nothing else to store, the archive stays the very file it was.
  struct Case {
    const char* what;
    std::vector<std::string> words;
    const char* shown;         // the archive, as the message names it
    std::vector<Member> after; // none: nothing written
  };
  // `other` carries its directory because the cases that store it run without -C: tree/N is given
  // and tree\N is stored.
  const Member base = {.name = "BASE", .data = "base"};
  const Member other = {.name = "tree\\N", .data = "n"};
  const Case cases[] = {
      {"update naming it", {"update", "ARCHIVE", "ARCHIVE"}, "a.qdv", {}},
      {"update walking its directory", {"update", "-C", ".", "ARCHIVE", "."}, "./a.qdv", {}},
      {"create naming it", {"create", "ARCHIVE", "ARCHIVE"}, "a.qdv", {}},
      {"create walking its directory", {"create", "-C", ".", "ARCHIVE", "."}, "./a.qdv", {}},
      {"update naming it and another file",
       {"update", "ARCHIVE", "ARCHIVE", "tree/N"},
       "a.qdv",
       {base, other}},
      {"create naming another file and it",
       {"create", "ARCHIVE", "tree/N", "ARCHIVE"},
       "a.qdv",
       {other}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built without junk, since update gives a new member zeros and create without --like takes
    // nothing over from the old file; the expected archive can then be built as it is.
    Edit x(Archive{.members = {base}});
    // N is left out where nothing should be written: a walk of "." would find tree/N, have
    // something to store and write an archive after all.
    if (!c.after.empty()) x.put("N", "n");
    std::string before = x.archive();
    // Equal bytes alone would not tell an untouched archive from one rewritten with the same
    // content, so the file's identity is taken before the run too.
    qdv::FileIdentity was = qdv::platform::describe_path(x.archive_path.c_str()).identity;
    auto run = x.qdv(c.words);
    // Update warns of a new name and create does not. The warning follows the one about the
    // archive, so the two are joined in that order.
    std::string added = c.words[0] == "update" && !c.after.empty()
                            ? "qdv: adding 'tree\\N': no member of that name\n"
                            : "";
    EXPECT_EQ(run.err, fixture::as_printed("qdv: " + fixture::host_path(c.shown) +
                                           ": the archive being written; left out\n" + added));
    EXPECT_EQ(run.status, 1);
    if (c.after.empty()) {
      EXPECT_TRUE(x.archive() == before);
      EXPECT_TRUE(qdv::platform::describe_path(x.archive_path.c_str()).identity == was);
    } else {
      EXPECT_TRUE(x.archive() == fixture::build_archive({.members = c.after}));
    }
    EXPECT_TRUE(x.left_over().empty());
  }
}

// The statuses are those the same situations give without the option: 0 for an added member, 1 for
// an archive left out of its own inputs.
TEST(QdvEdit, QuietHidesTheWarningsAndNotTheStatusTheyGive) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    int status;
  };
  const Case cases[] = {
      {"update adding a member", {"update", "-q", "-C", "tree", "ARCHIVE", "N"}, 0},
      {"update naming the archive", {"update", "--quiet", "ARCHIVE", "ARCHIVE", "tree/N"}, 1},
      {"create naming the archive", {"create", "-q", "ARCHIVE", "tree/N", "ARCHIVE"}, 1},
      {"create walking a directory that holds it", {"create", "-q", "-C", ".", "ARCHIVE", "."}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(Archive{.members = {{.name = "BASE", .data = "base"}}});
    // Every case has this file to store, so status 1 comes from the archive being left out while
    // the rest is written.
    x.put("N", "n");
    auto run = x.qdv(c.words);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
  }
  // What stops the run is said all the same.
  Edit x(Archive{.members = {{.name = "BASE", .data = "base"}}});
  // No put() comes before this run, so not even tree/ exists, and the message must still name the
  // path and end the run with status 2.
  auto missing = x.qdv({"update", "-q", "-C", "tree", "ARCHIVE", "NOPE"});
  EXPECT_EQ(missing.err.rfind("qdv: " + fixture::host_path("tree/NOPE") + ": ", 0), 0u)
      << missing.err;
  EXPECT_EQ(missing.status, 2);
}

TEST(QdvDelete, TheMatchingMembersGoAndEveryOtherByteStays) {
  struct Case {
    const char* what;
    std::vector<std::string> patterns;
    // Indexes count from the archive before the delete, so the list needs no adjusting for members
    // already gone.
    std::vector<std::size_t> gone; // of every_form()
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"one name, A-Z folded", {"readme.txt"}, {0}, "", 0},
      {"a glob over either separator", {"tiles/*"}, {1, 2}, "", 0},
      {"a name stored twice goes whole", {"DUP"}, {4, 8}, "", 0},
      {"an unsafe and an empty name, as any other", {"..\\*", ""}, {5, 6}, "", 0},
      {"a pattern that matched nothing is reported; the others' members still go",
       {"nope", "MIXED\\*"},
       {7},
       "qdv: a.qdv: nope: no member matches\n",
       1},
      {"an exclusion keeps what it matches", {"tiles/*", "--exclude", "*B.STI"}, {1}, "", 0},
      {"an excluded directory keeps everything beneath it",
       {"*", "--exclude=TILES", "--exclude", "mixed"},
       {0, 3, 4, 5, 6, 8, 9},
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(with_junk(every_form()));
    std::vector<std::string> words = {"delete", "ARCHIVE"};
    words.insert(words.end(), c.patterns.begin(), c.patterns.end());
    auto run = x.qdv(words);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
    // The survivors are gathered in their old order. A kept record moves to a new position but
    // must carry its filled bytes along, so the comparison relies on the builder filling a record
    // alike wherever it stands.
    std::vector<Member> left;
    std::vector<Member> all = every_form();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) left.push_back(all[i]);
    }
    EXPECT_TRUE(x.archive() == fixture::build_archive(with_junk(left)));
    EXPECT_TRUE(x.left_over().empty());
  }
}

// A refusal is for the whole run: NEW or readme.txt would fit on its own in the first two cases,
// yet nothing is written and no warning about adding appears.
TEST(QdvUpdate, AddOnlyAndReplaceOnlyRefuseWhatDoesNotFitAndWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> words; // after "update -C tree ARCHIVE"
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"replace-only, a name no member has, beside one that fits",
       {"--replace-only", "readme.txt", "NEW"},
       "qdv: a.qdv: NEW: no member of that name; refused (--replace-only)\n"
       "qdv: a.qdv: nothing written\n",
       2},
      {"add-only, a name a member has in another case",
       {"--add-only", "NEW", "readme.txt"},
       "qdv: a.qdv: readme.txt: a member of that name exists; refused (--add-only)\n"
       "qdv: a.qdv: nothing written\n",
       2},
      {"both at once",
       {"--add-only", "--replace-only", "NEW"},
       "qdv: --add-only and --replace-only cannot be given together\n"
       "Try 'qdv update --help' for more information.\n",
       2},
      {"a dry run of what fits writes nothing either",
       {"-n", "--add-only", "NEW"},
       "qdv: adding 'NEW': no member of that name\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(with_junk(every_form()));
    // Lower case on disk and README.TXT in the archive, so both options have to compare names with
    // case folded.
    x.put("readme.txt", "new readme");
    x.put("NEW", "new");
    std::string before = x.archive();
    std::vector<std::string> words = {"update", "-C", "tree", "ARCHIVE"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto run = x.qdv(words);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(x.archive() == before);
    EXPECT_TRUE(x.left_over().empty());
  }
  // What fits goes in: replaced in its place, added at the end.
  Edit x(Archive{.members = {{.name = "README.TXT", .data = "old"}}});
  x.put("readme.txt", "new readme");
  x.put("NEW", "new");
  // The second run works on the archive the first one wrote, so their order matters to the final
  // comparison. The replaced member keeps the stored name README.TXT although the file is
  // readme.txt.
  auto replaced = x.qdv({"update", "--replace-only", "-C", "tree", "ARCHIVE", "readme.txt"});
  EXPECT_EQ(replaced.err, "");
  EXPECT_EQ(replaced.status, 0);
  auto added = x.qdv({"update", "--add-only", "-C", "tree", "ARCHIVE", "NEW"});
  EXPECT_EQ(added.err, fixture::as_printed("qdv: adding 'NEW': no member of that name\n"));
  EXPECT_EQ(added.status, 0);
  EXPECT_TRUE(x.archive() ==
              fixture::build_archive({.members = {{.name = "README.TXT", .data = "new readme"},
                                                  {.name = "NEW", .data = "new"}}}));
}

// The report must be the same with and without a dry run; what differs is whether the file
// changes.
TEST(QdvEdit, VerboseAndJsonSayWhatEachMemberBecameAndADryRunWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> words; // "-n" goes after the first word for the dry run
    std::string out;
    std::vector<Member> after;
  };
  const Member readme{.name = "README.TXT", .data = "old"};
  const Member gone{.name = "GONE", .data = "gone"};
  const Member new_readme{.name = "README.TXT", .data = "new readme"};
  const Member added{.name = "sub\\NEW", .data = "new"};
  // Changes are reported in archive order and not as given: sub/NEW is named first in the --json
  // case but comes out last, being added at the end. The length is that of the new data, 10 for
  // "new readme", and for a deleted member that of the data gone, 4. In JSON the stored backslash
  // is doubled.
  const Case cases[] = {
      {"update -v: zip's words, names as stored",
       {"update", "-v", "-C", "tree", "ARCHIVE", "readme.txt", "sub/NEW"},
       fixture::lines({"updating: README.TXT", "adding: sub\\NEW"}),
       {new_readme, gone, added}},
      {"update --json: one object a member",
       {"update", "--json", "-C", "tree", "ARCHIVE", "sub/NEW", "readme.txt"},
       fixture::lines({"{\"change\":\"replaced\",\"name\":\"README.TXT\",\"length\":10}",
                       "{\"change\":\"added\",\"name\":\"sub\\\\NEW\",\"length\":3}"}),
       {new_readme, gone, added}},
      {"delete -v",
       {"delete", "-v", "ARCHIVE", "g*"},
       fixture::lines({"deleting: GONE"}),
       {readme}},
      {"delete --json",
       {"delete", "--json", "ARCHIVE", "gone"},
       fixture::lines({"{\"change\":\"deleted\",\"name\":\"GONE\",\"length\":4}"}),
       {readme}},
      {"create -v over the archive",
       {"create", "-v", "-C", "tree", "ARCHIVE", "readme.txt"},
       fixture::lines({"adding: readme.txt"}),
       {{.name = "readme.txt", .data = "new readme"}}},
      {"without -v or --json, nothing",
       {"update", "-C", "tree", "ARCHIVE", "readme.txt"},
       "",
       {new_readme, gone}},
  };
  for (const Case& c : cases) {
    // Each pass builds its own archive, so the real run does not start from what the dry run left.
    for (bool dry : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (dry ? ", dry run" : ""));
      Edit x(Archive{.members = {readme, gone}});
      x.put("readme.txt", "new readme");
      x.put("sub/NEW", "new");
      std::string before = x.archive();
      std::vector<std::string> words = c.words;
      if (dry) words.insert(words.begin() + 1, "--dry-run");
      auto run = x.qdv(words);
      EXPECT_EQ(run.out, c.out);
      // The error text is shown on failure but not compared, since the cases that add to an
      // archive by update also print a warning there.
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(x.archive() == (dry ? before : fixture::build_archive({.members = c.after})));
      EXPECT_TRUE(x.left_over().empty());
    }
  }
}

TEST(QdvDelete, AKeptNameKeepsItsBytesAfterItsZeroWhenTheRestOfItsRecordIsZero) {
  // Records of zeros but for the bytes after a name's zero, which are all
  // that record carries.
  const Member tail{.name = std::string("TAIL.DAT\0kept after the zero", 28), .data = "tail"};
  // Stands behind the deleted member, so its data and record both have to move up while those of
  // `tail` stay in front.
  const Member plain{.name = "PLAIN", .data = "plain"};
  Edit x(Archive{.members = {tail, {.name = "GONE", .data = "gone"}, plain}});
  auto run = x.qdv({"delete", "ARCHIVE", "GONE"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The 19 bytes behind the zero in TAIL.DAT must come through; a rewrite that copied the name up
  // to its zero would lose them, with no other filled byte in the record to hint at it.
  EXPECT_TRUE(x.archive() == fixture::build_archive({.members = {tail, plain}}));
}

// Each pattern without a match gets its own line, in the order given, and the status is 1. The
// untouched archive then serves the second delete.
TEST(QdvDelete, WhenNothingMatchesNothingIsWritten) {
  Edit x(with_junk(every_form()));
  std::string before = x.archive();
  auto run = x.qdv({"delete", "ARCHIVE", "nope", "*.wav"});
  EXPECT_EQ(run.err, fixture::as_printed("qdv: a.qdv: nope: no member matches\n"
                                         "qdv: a.qdv: *.wav: no member matches\n"));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(x.archive() == before);
  EXPECT_TRUE(x.left_over().empty());

  // The star takes the empty and the unsafe name as well, leaving an archive without members whose
  // header still has its filled bytes.
  auto every = x.qdv({"delete", "ARCHIVE", "*"});
  EXPECT_EQ(every.status, 0);
  EXPECT_TRUE(x.archive() == fixture::build_archive(with_junk({})));
}

TEST(QdvEdit, UpdateAndDeleteWriteTheSameArchiveWhateverTheNumberOfWorkers) {
  // Runs of kept members end to end, members left out (gaps), one behind
  // another's bytes, and files in between, either side of what is read
  // into memory.
  std::vector<Member> members;
  // Sizes are mixed on purpose: 90000 at 3, 43, 83 and so on, 20000 at multiples of 11, otherwise
  // 0 to 16 bytes. Number 17 is empty and number 5 has five bytes.
  for (int i = 0; i < 300; ++i) {
    std::string name = "D"; // appended: GCC 12 warns falsely on "D" + ... at -O3
    name += std::to_string(i % 7);
    name += "\\M";
    name += std::to_string(i);
    std::size_t size = i % 40 == 3 ? 90000 : i % 11 == 0 ? 20000 : static_cast<std::size_t>(i % 17);
    members.push_back({.name = name, .data = std::string(size, static_cast<char>('a' + i % 26))});
  }
  // Data begins at 520, so this record points at the first 5000 of the 20000 bytes that belong to
  // D0\M0, and its range lies behind where the copying has got to by then.
  members.push_back({.name = "BEHIND", .data = "", .data_offset = 520, .data_length = 5000});
  struct Case {
    const char* what;
    std::vector<std::string> words;
  };
  std::vector<std::string> update = {"update", "-C", "tree", "ARCHIVE", "NEW/LAST"};
  // The first pattern takes each seventh member, the second the names ending in 0 or 5. D0\M0 is
  // among them, so its record goes while BEHIND still needs its bytes.
  std::vector<std::string> del = {"delete", "ARCHIVE", "D3\\*", "*[05]"};
  // Eleven members, 5, 34, 63 up to 295, are replaced. The loop that writes their files below must
  // use the same steps, or update would name files that do not exist.
  for (int i = 5; i < 300; i += 29) {
    std::string path = members[static_cast<std::size_t>(i)].name;
    std::replace(path.begin(), path.end(), '\\', '/');
    update.push_back(path);
  }
  const Case cases[] = {{"update", update}, {"delete", del}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string one;
    for (const char* jobs : {"1", "2", "3", "8", "64"}) {
      SCOPED_TRACE(jobs);
      Edit x(with_junk(members));
      for (int i = 5; i < 300; i += 29) {
        std::string path = members[static_cast<std::size_t>(i)].name;
        std::replace(path.begin(), path.end(), '\\', '/');
        // The step of 29 is odd, so the sizes alternate: 30 bytes for member 5, 70000 for 34, 30
        // for 63.
        x.put(path, std::string(i % 2 == 0 ? 70000 : 30, 'f'));
      }
      x.put("NEW/LAST", "last");
      std::vector<std::string> words = c.words;
      words.insert(words.begin() + 1, {"-j", jobs});
      auto run = x.qdv(words);
      EXPECT_EQ(run.err,
                c.words[0] == "update"
                    ? fixture::as_printed("qdv: adding 'NEW\\LAST': no member of that name\n")
                    : "");
      EXPECT_EQ(run.status, 0);
      // The run with one worker comes first and sets the reference for the others. It must differ
      // from the input, because a command that did nothing would agree with itself at every number
      // of workers.
      if (one.empty()) {
        one = x.archive();
        EXPECT_NE(one, fixture::build_archive(with_junk(members)));
      } else {
        EXPECT_TRUE(x.archive() == one);
      }
    }
  }
}

TEST(QdvEdit, ANameThatFillsItsWholeFieldIsKeptByteForByte) {
  // 256 bytes with no zero among them: every reader takes the whole field as
  // the name, so a rewrite keeps it as it is, whatever else it does.
  const std::string full(256, 'N');
  // The full name stands between two short ones, so it is tried both with a member removed after
  // it and with one of another length before it. A new name may have at most 255 bytes; this one
  // is kept because it is already stored.
  const std::vector<Member> members = {
      {.name = "A", .data = "a"}, {.name = full, .data = "full"}, {.name = "B", .data = "b"}};
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::vector<Member> after;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"delete of another member", {"delete", "ARCHIVE", "B"}, {members[0], members[1]}, "", 0},
      {"delete of nothing that matches",
       {"delete", "ARCHIVE", "nope"},
       members,
       "qdv: a.qdv: nope: no member matches\n",
       1},
      {"update of another member",
       {"update", "-C", "tree", "ARCHIVE", "A"},
       {{.name = "A", .data = "new a"}, members[1], members[2]},
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(with_junk(members));
    x.put("A", "new a");
    auto run = x.qdv(c.words);
    EXPECT_EQ(run.err, fixture::as_printed(c.err));
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(x.archive() == fixture::build_archive(with_junk(c.after)));
    EXPECT_TRUE(x.left_over().empty());
    // The result must also pass the tool's own check, even after the run that matched nothing.
    EXPECT_EQ(x.qdv({"check", "ARCHIVE"}).status, 0);
  }
}

TEST(QdvCreateLike, TheModdersLoopGivesTheArchiveBackButForTheEditedBytes) {
  // Extraction refuses the unsafe and the empty name, and writes one of
  // the two DUPs; the loop keeps what it can.
  std::vector<Member> members = every_form();
  // Indexes 4 to 6 go: the first DUP, the unsafe name and the empty one. The later "dup" stays, as
  // it is the one extraction leaves. README, TILES\A.STI, tiles/b.sti and TAIL.DAT keep indexes 0
  // to 3, which the edits below depend on.
  members.erase(members.begin() + 4, members.begin() + 7);
  // Beneath a scratch directory the longest name is past Windows' 260
  // characters a path, which extraction there cannot write.
  if (qdv::host_is_windows) members.pop_back();
  struct Case {
    const char* what;
    Contents edits; // beneath tree/
    std::vector<Member> after;
  };
  // Copied after the removals, so both cases expect the same members and differ in the data of
  // two.
  std::vector<Member> edited = members;
  edited[1].data = "a shorter tile";
  edited[3].data = std::string(5000, 't');
  const Case cases[] = {
      {"unedited, the identical file", {}, members},
      {"two members edited",
       {{"TILES/A.STI", edited[1].data}, {"TAIL.DAT", edited[3].data}},
       edited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Edit x(with_junk(members));
    // Nothing has been put into the tree yet, so the directory for -C has to be made by hand.
    fs::create_directory(x.tree);
    // Asserted, because without the extracted files the steps after it would fail for a reason
    // that has nothing to do with create.
    ASSERT_EQ(x.qdv({"extract", "-C", "tree", "ARCHIVE"}).status, 0);
    for (const auto& [path, bytes] : c.edits)
      x.put(path, bytes);
    // The listing of the old archive is used as the list of files, which gives the new archive the
    // same order. It has to be taken after the extraction or before it, but from the old archive,
    // which this loop does not change.
    fixture::write_file(x.scratch / "order.txt", x.qdv({"list", "ARCHIVE"}).out);
    auto run = x.qdv({"create", "--like", "ARCHIVE", "-C", "tree", "-T", "order.txt", "new.qdv"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fixture::read_file(x.scratch / "new.qdv") ==
                fixture::build_archive(with_junk(c.after)));
  }
}

TEST(QdvCreateLike, MembersTheOldArchiveLacksGetZerosAndBackslashes) {
  // Looked up A-Z folded, with either separator.
  Edit x(with_junk({{.name = "old/ONE", .data = "1"}}));
  x.put("Old/One", "one");
  x.put("NEW/TWO", "two");
  // The first path finds old/ONE and takes over its case and slash; the second finds nothing and
  // is stored with a backslash. Create gives no warning about it, unlike update.
  auto run = x.qdv({"create", "--like", "ARCHIVE", "-C", "tree", "new.qdv", "Old/One", "NEW/TWO"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  std::string expected = fixture::build_archive(
      with_junk({{.name = "old/ONE", .data = "one"}, {.name = "NEW\\TWO", .data = "two"}}));
  // Of two records the second is new, so the file's last 16 bytes are expected to be zero.
  EXPECT_TRUE(fixture::read_file(x.scratch / "new.qdv") == clean_record(expected, 2, 1));

  auto missing = x.qdv({"create", "--like", "nope.qdv", "-C", "tree", "new.qdv", "NEW/TWO"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("qdv: nope.qdv: ", 0), 0u) << missing.err;
}

TEST(QdvCreateLike, OfANameStoredTwiceTheLastMembersRecordIsTaken) {
  // The member extraction leaves: its name's case and its bytes after the
  // zero and after the record's fields, which differ from the first's.
  const std::string first_name("DUP\0the first", 14);
  const std::string last_name("dup\0the last", 12);
  std::string old = fixture::build_archive(with_junk({{.name = first_name, .data = "first"},
                                                      {.name = "OTHER", .data = "other"},
                                                      {.name = last_name, .data = "last"}}));
  // With three records the first one's last 16 bytes start at size - 840 + 264. Giving them
  // another value makes a copy of the first record tell itself apart from a copy of the last.
  old.replace(old.size() - 3 * 280 + 264, 16, std::string(16, '\x11'));
  Edit x(old);
  x.put("dup", "edited");
  auto run = x.qdv({"create", "--like", "ARCHIVE", "-C", "tree", "new.qdv", "dup"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fixture::read_file(x.scratch / "new.qdv") ==
              fixture::build_archive(with_junk({{.name = last_name, .data = "edited"}})));
}

TEST(QdvList, JsonShowsTheUninterpretedBytesThatAreNotZeroAndTheHeaderWhenAsked) {
  Archive archive{.members = {{.name = "A", .data = "a"}}, .junk = true};
  std::string bytes = fixture::build_archive(archive);
  std::string header_hex;
  std::string extra_hex;
  // Two digits a byte, the high half first: 0xA7 gives "a7". The cast to unsigned char is needed
  // because a plain char may be negative from 0x80 up, and the shifted value would then index
  // before the digits.
  auto hex = [](const std::string& from, std::size_t at, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = at; i < at + size; ++i) {
      auto byte = static_cast<unsigned char>(from[i]);
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    return text;
  };
  // The header is 520 bytes, and the four from 512 to 515 are left out of the hex, which leaves
  // 512 + 4 = 516. With one member, the file's last 16 bytes are that member's uninterpreted ones.
  header_hex = hex(bytes, 0, 512) + hex(bytes, 516, 4);
  extra_hex = hex(bytes, bytes.size() - 16, 16);
  Edit junk(bytes);
  std::string member_line =
      "{\"name\":\"A\",\"offset\":520,\"length\":1,\"extra_hex\":\"" + extra_hex + "\"}\n";
  // The header's bytes only when asked for, on a line of their own, so that
  // every line of a plain listing is a member's.
  EXPECT_EQ(junk.qdv({"list", "--json", "ARCHIVE"}).out, fixture::as_printed(member_line));
  EXPECT_EQ(junk.qdv({"list", "--json", "--header", "ARCHIVE"}).out,
            fixture::as_printed("{\"header_hex\":\"" + header_hex + "\"}\n" + member_line));
  // With zeros throughout, extra_hex disappears from the member's line, but a header that was
  // asked for is still printed in full: 516 bytes as 1032 zeros.
  archive.junk = false;
  Edit clean(archive);
  EXPECT_EQ(clean.qdv({"list", "--json", "ARCHIVE"}).out,
            fixture::as_printed("{\"name\":\"A\",\"offset\":520,\"length\":1}\n"));
  EXPECT_EQ(clean.qdv({"list", "--json", "--header", "ARCHIVE"}).out,
            fixture::as_printed("{\"header_hex\":\"" + std::string(2 * 516, '0') + "\"}\n" +
                                "{\"name\":\"A\",\"offset\":520,\"length\":1}\n"));
  // A plain listing has no place for the header's bytes, so the option is refused with status 2.
  auto plain = clean.qdv({"list", "--header", "ARCHIVE"});
  EXPECT_EQ(plain.err, fixture::as_printed("qdv: list: --header goes with --json\n"));
  EXPECT_EQ(plain.status, 2);
}
