/*
 * Runs the tool on a freshly written archive, without options or with words it does not recognise,
 * and compares the listing, the error output and the exit status. A test passes archive bytes to
 * an ArchiveRun, whose constructor writes the file and runs the tool, so the results are ready
 * once the object exists. The shared member set and its expected listing must stay in step,
 * because two tests compare them.
 */
#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/named_fixtures.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
using fixture::lines;
using fixture::run_tool;

namespace {

// Writes `bytes` as an archive in a fresh directory and lists it there.
struct ArchiveRun {
  // Declared before `run` because members are initialised in declaration order and `run` comes
  // from calling a method of `scratch`.
  fixture::ScratchArchive scratch;
  fixture::ToolRun run;
  ArchiveRun(const std::string& bytes, std::vector<std::string> options,
             fixture::ToolOptions tool = {})
      : scratch(bytes), run(scratch.run_beside(std::move(options), std::move(tool))) {}
};

// Fills the 256-byte name field to its last byte, so a reader that relies on a terminating zero
// would run on; the 255-letter name below leaves room for exactly one.
const std::string full_name(256, 'N');
const std::string longest_terminated_name(255, 'L');

const Archive varied = {.members = {
                            {.name = "TILES\\A.STI", .data = "abc"},
                            {.name = "tiles\\deep\\Mixed.Case", .data = ""},
                            {.name = "\x80\xC9\xE9\xFF name", .data = "x"},
                            {.name = "", .data = "empty name"},
                            {.name = "TILES\\A.STI", .data = "duplicate"},
                            {.name = full_name, .data = "no zero byte in the name field"},
                            {.name = longest_terminated_name, .data = "one zero byte"},
                        }};

// One entry for each member of `varied`, in the same order; the empty name still takes a line and
// the duplicate is listed twice.
const std::string varied_listing =
    lines({"TILES\\A.STI", "tiles\\deep\\Mixed.Case", "\x80\xC9\xE9\xFF name", "", "TILES\\A.STI",
           full_name, longest_terminated_name});

} // namespace

TEST(Listing, PrintsEveryStoredNameInTableOrderByteForByte) {
  for (bool junk : {false, true}) {
    SCOPED_TRACE(junk ? "junk in uninterpreted bytes" : "clean");
    Archive archive = varied;
    archive.junk = junk;
    ArchiveRun listing(fixture::build_archive(archive), {});
    EXPECT_EQ(listing.run.out, varied_listing);
    EXPECT_EQ(listing.run.err, "");
    EXPECT_EQ(listing.run.status, 0);
  }
}

TEST(Listing, UnrecognisedOptionsListQuietlyAndWriteNothing) {
  const std::vector<std::string> cases[] = {
      {"-ALL"}, {"-n"}, {"-e"}, {"-all", "extra"}, {"-e", "sti", "fifth"}, {"-x", "y"}, {"all"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(options[0] + " with " + std::to_string(options.size()) + " words");
    ArchiveRun listing(fixture::build_archive(varied), options);
    EXPECT_EQ(listing.run.out, varied_listing);
    EXPECT_EQ(listing.run.status, 0);
    EXPECT_EQ(listing.scratch.beside().size(), 2u); // the archive and the empty work directory
    EXPECT_TRUE(listing.scratch.files().empty());
  }
}

TEST(Listing, EmptyArchivesListNothingAndSucceed) {
  // A 512-byte file ends just where the entry count would begin. Setting `.entry_count` to 0
  // overrides the real count of one, and the member must then stay unlisted.
  const std::pair<const char*, std::string> cases[] = {
      {"count zero", fixture::build_archive({})},
      {"count zero with member bytes",
       fixture::build_archive({.members = {{.name = "A", .data = "a"}}, .entry_count = 0})},
      {"empty file", ""},
      {"short file with zero count", std::string(100, '\0')},
      {"short file with junk before the count", std::string(512, '\x7f')},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    ArchiveRun listing(bytes, {});
    EXPECT_EQ(listing.run.out, "");
    EXPECT_EQ(listing.run.status, 0);
  }
}

TEST(Listing, TableThatDoesNotFitTheArchiveIsDamaged) {
  for (const auto& [what, bytes] : fixture::damaged_tables()) {
    SCOPED_TRACE(what);
    // The address-space limit shows that no size from the file was trusted:
    // an allocation of it would end in "Memory not enough".
    ArchiveRun listing(bytes, {}, {.address_space_limit = fixture::small_address_space});
    EXPECT_EQ(listing.run.out, fixture::lines({"Damaged archive a.qdv"}));
    EXPECT_EQ(listing.run.err, "");
    EXPECT_EQ(listing.run.status, 255);
  }
}

TEST(Listing, LongListingComesOutWholeAcrossOutputAndTableBlocks) {
  // Names of many lengths, so that lines straddle the output blocks at every
  // offset, and more records than one table block holds, not a multiple of it.
  Archive many;
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    // The leading number keeps the names distinct, and the remainder limits the padding: 4768
    // gives 4 digits and 250 letters, 254 bytes, which fits the name field with room for a zero.
    std::string name = std::to_string(i) + std::string(static_cast<std::size_t>(i % 251), 'x');
    names.push_back(name);
    many.members.push_back({.name = name});
  }
  ArchiveRun listing(fixture::build_archive(many), {});
  EXPECT_EQ(listing.run.out, lines(names));
  EXPECT_EQ(listing.run.status, 0);
}
