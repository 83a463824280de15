// The library's writer: what a plan refuses, the records it writes, and
// archives written from another archive's members coming back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host.h"
#include "qdv/archive.h"
#include "qdv/archive_writer.h"
#include "qdv/entry_table.h"
#include "qdv/kept_members.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace platform = qdv::platform;

namespace {

// A new file at `path`, open for writing.
qdv::File new_output(const std::string& path) {
  qdv::platform::NewFile made =
      qdv::platform::create_new_file(qdv::platform::current_directory(), path.c_str(), 0666);
  // ASSERT_EQ returns without a value, so it cannot stand in a function that returns one: a failed
  // creation is recorded and the test goes on. The caller closes the file.
  EXPECT_EQ(made.error, 0) << path;
  return made.file;
}

// An archive open for reading, with its reader ready.
struct OpenArchive {
  qdv::ArchiveFile file;
  qdv::EntryReader reader;
  explicit OpenArchive(const std::string& path) {
    EXPECT_EQ(qdv::open_archive_file(path.c_str(), file).status, qdv::ArchiveOpen::Opened);
    EXPECT_EQ(reader.open(file), qdv::TableStatus::Ready);
  }
  // Runs also when an ASSERT leaves the test early, so the file does not stay open.
  ~OpenArchive() { qdv::close_archive_file(file); }
};

// Plans every member of `source` as it is stored, carrying what it carries.
void plan_all(OpenArchive& source, qdv::ArchivePlan& plan, qdv::KeptMembers& members) {
  plan.carry_header(source.reader.header());
  qdv::Entry entry;
  while (source.reader.next(entry)) {
    std::string name(reinterpret_cast<const char*>(entry.name), entry.name_length);
    ASSERT_EQ(plan.add(name, entry.length, entry.record), qdv::PlanRefusal::None) << name;
    members.keep(entry);
  }
}

// Writes `plan` into a new file beside `path` with `workers`; the file's
// bytes, or "" when the writing did not succeed.
std::string write_beside(const std::string& path, const qdv::ArchivePlan& plan,
                         qdv::MemberSource& members, unsigned workers = 1) {
  std::string written = path + ".new" + std::to_string(workers);
  qdv::File out = new_output(written);
  qdv::WriteResult result = qdv::write_archive(plan, members, out, workers);
  EXPECT_EQ(platform::close_file(out), 0);
  EXPECT_EQ(result.outcome, qdv::WriteOutcome::Written);
  return result.outcome == qdv::WriteOutcome::Written ? fixture::read_file(written) : "";
}

} // namespace

TEST(ArchiveWriter, AnArchiveWrittenFromAnotherComesBackByteForByte) {
  // Junk in every uninterpreted byte, names with bytes after their zero,
  // an empty member, and a table of more than one block.
  fixture::Archive archive{.junk = true};
  archive.members.push_back({.name = std::string("TILES\\A.STI\0after the zero", 26), .data = "a"});
  archive.members.push_back({.name = "EMPTY.DAT"});
  archive.members.push_back({.name = std::string(255, 'L'), .data = std::string(70000, 'l')});
  for (std::size_t i = 0; i < qdv::table_block_records + 5; ++i) {
    std::string name = "MAPS\\M";
    name += std::to_string(i);
    archive.members.push_back({.name = name + std::string("\0x", 2), .data = name});
  }
  std::string original = fixture::build_archive(archive);
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  ASSERT_TRUE(fixture::write_file(path, original));

  OpenArchive source(path);
  qdv::ArchivePlan plan;
  qdv::KeptMembers members(source.file);
  plan_all(source, plan, members);
  ASSERT_EQ(plan.count(), archive.members.size());
  for (unsigned workers : {1u, 4u})
    EXPECT_TRUE(write_beside(path, plan, members, workers) == original) << workers;
}

TEST(ArchivePlan, ACarriedRecordKeepsItsUninterpretedBytesAndANewNameStartsClean) {
  qdv::EntryRecord carried;
  // Bit 7 is set in each byte, so none is zero and a byte cleared by mistake shows: byte 264
  // becomes 0x88.
  for (std::size_t i = 0; i < sizeof carried.bytes; ++i)
    carried.bytes[i] = static_cast<unsigned char>(0x80 | i);
  // Makes the stored name OLD and leaves nonzero bytes behind its zero, which a rename has to
  // clear.
  std::memcpy(carried.bytes, "OLD\0", 4);

  qdv::ArchivePlan plan;
  ASSERT_EQ(plan.add("OLD", 3, &carried), qdv::PlanRefusal::None);
  ASSERT_EQ(plan.add("NEW.DAT", 4, &carried), qdv::PlanRefusal::None);
  ASSERT_EQ(plan.add("PLAIN", 5), qdv::PlanRefusal::None);

  // Unchanged: the whole record but the offset and length.
  qdv::EntryRecord kept = carried;
  // Members follow the 520-byte header without gaps: OLD of 3 bytes starts at 520, NEW.DAT of 4 at
  // 523 and PLAIN at 527.
  qdv::write_le32(kept.bytes + qdv::data_offset_offset, 520);
  qdv::write_le32(kept.bytes + qdv::data_length_offset, 3);
  EXPECT_EQ(std::memcmp(plan.record(0).bytes, kept.bytes, sizeof kept.bytes), 0);

  // Renamed: the old name's leftovers go with it, bytes 264-279 stay.
  qdv::EntryRecord renamed = qdv::make_entry_record("NEW.DAT", 7, 523, 4);
  std::memcpy(renamed.bytes + 264, carried.bytes + 264, 16);
  EXPECT_EQ(std::memcmp(plan.record(1).bytes, renamed.bytes, sizeof renamed.bytes), 0);

  // With no record to carry, the result equals a freshly made one, whose uninterpreted bytes are
  // zero.
  qdv::EntryRecord plain = qdv::make_entry_record("PLAIN", 5, 527, 5);
  EXPECT_EQ(std::memcmp(plan.record(2).bytes, plain.bytes, sizeof plain.bytes), 0);

  qdv::ArchiveHeader header{};
  for (std::size_t i = 0; i < sizeof header.bytes; ++i)
    header.bytes[i] = static_cast<unsigned char>(i);
  plan.carry_header(header);
  // Changed only after carry_header took the header, so the 3 in the plan's header must come from
  // its own members and not from the carried count bytes.
  qdv::write_le32(header.bytes + qdv::entry_count_offset, 3);
  EXPECT_EQ(std::memcmp(plan.header().bytes, header.bytes, sizeof header.bytes), 0);
}

// Runs the adds of a case on a plan of its own and follows count and offset beside it, so that a
// refused add must leave no trace.
TEST(ArchivePlan, RefusesWhatTheFormatCannotHoldAndPlansNothingOfIt) {
  using qdv::PlanRefusal;
  // One call of add and the answer expected from it.
  struct Add {
    std::string name;
    std::uint64_t length;
    PlanRefusal refusal;
  };
  // The adds run in order, so a later one meets the names and offsets the earlier ones left.
  struct Case {
    const char* what;
    std::vector<Add> adds;
  };
  // The greatest value the 32-bit offset and length fields hold.
  const std::uint64_t largest = 0xFFFFFFFFu;
  // In the offset cases A starts at 520 and ends at 0xFFFFFFFF, the last offset a field can hold.
  // B may start there and run past it. With B of 1 byte the next start is 0x100000000, so C is
  // refused although it is empty.
  const Case cases[] = {
      {"an empty name", {{"", 1, PlanRefusal::EmptyName}}},
      {"a name of 255 bytes", {{std::string(255, 'N'), 1, PlanRefusal::None}}},
      {"a name of 256 bytes", {{std::string(256, 'N'), 1, PlanRefusal::NameTooLong}}},
      {"a name no extraction would take", {{"..\\x", 1, PlanRefusal::UnsafeName}}},
      {"a name stored twice",
       {{"A", 1, PlanRefusal::None},
        {"B", 1, PlanRefusal::None},
        {"A", 1, PlanRefusal::StoredTwice}}},
      // Every lookup folds A-Z, so a second name equal but for case could never be read.
      {"a name stored twice in another case",
       {{"Maps\\A", 1, PlanRefusal::None},
        {"MAPS\\a", 1, PlanRefusal::StoredTwice},
        {"Maps\\\xC0", 1, PlanRefusal::None},
        {"Maps\\\xE0", 1, PlanRefusal::None}}}, // only A-Z fold
      {"the largest member", {{"A", largest, PlanRefusal::None}}},
      {"a member one byte larger", {{"A", largest + 1, PlanRefusal::MemberTooLarge}}},
      {"a member starting at the last offset",
       {{"A", largest - 520, PlanRefusal::None}, {"B", 5, PlanRefusal::None}}},
      {"a member starting just past it",
       {{"A", largest - 520, PlanRefusal::None},
        {"B", 1, PlanRefusal::None},
        {"C", 0, PlanRefusal::ArchiveTooLarge}}},
      {"a refused member leaves its name free",
       {{"A", largest + 1, PlanRefusal::MemberTooLarge}, {"A", 1, PlanRefusal::None}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qdv::ArchivePlan plan;
    // Needs 64 bits: the largest member alone ends at 520 + 0xFFFFFFFF.
    std::uint64_t offset = qdv::archive_header_size;
    for (const Add& add : c.adds) {
      std::uint32_t count = plan.count();
      EXPECT_EQ(plan.add(add.name, add.length), add.refusal) << add.name.substr(0, 8);
      // The expected offset stays put after a refusal, so the check of end_of_members also shows
      // that the refused length was not added.
      if (add.refusal != PlanRefusal::None) {
        EXPECT_EQ(plan.count(), count);
        continue;
      }
      // An ASSERT, because the lines below read the plan at index count, which exists only if the
      // member was added.
      ASSERT_EQ(plan.count(), count + 1);
      EXPECT_EQ(plan.name(count), add.name);
      EXPECT_EQ(plan.offset(count), offset);
      EXPECT_EQ(plan.length(count), add.length);
      offset += add.length;
    }
    EXPECT_EQ(plan.end_of_members(), offset);
  }
}

namespace {

// Members of 2 bytes each, "xx" from a file of the test's, but at
// `failing`, whose bytes are `failure`.
struct FailingSource : qdv::MemberSource {
  qdv::File file{};
  std::uint32_t failing = 0;
  qdv::MemberBytes failure;
  qdv::MemberBytes open(std::uint32_t index, std::uint32_t, unsigned) override {
    if (index == failing) return failure;
    return {file, 0, 2, true, false, 0};
  }
};

} // namespace

TEST(ArchiveWriter, StopsAtTheFirstFailureAndSaysWhichMemberAndWhy) {
  using qdv::WriteOutcome;
  fixture::ScratchDirectory scratch;
  std::string bytes_path = scratch / "bytes";
  ASSERT_TRUE(fixture::write_file(bytes_path, "xx"));
  platform::OpenedFile bytes = platform::open_for_reading(bytes_path.c_str());
  ASSERT_EQ(bytes.facts.error, 0);
  struct Case {
    const char* what;
    qdv::MemberBytes failure;
    qdv::WriteResult expected;
  };
  const Case cases[] = {
      {"a source that cannot be opened",
       {{}, 0, 0, false, false, 42},
       {WriteOutcome::SourceFailed, 1, 42}},
      {"a source shorter than planned",
       {bytes.file, 0, 1, true, false, 0},
       {WriteOutcome::SourceChanged, 1, 0}},
      {"a source longer than planned",
       {bytes.file, 0, 3, true, false, 0},
       {WriteOutcome::SourceChanged, 1, 0}},
      {"bytes of an archive that come up short",
       {bytes.file, 1, 2, true, false, 0},
       {WriteOutcome::SourceFailed, 1, 0}},
  };
  qdv::ArchivePlan plan;
  for (const char* name : {"A", "B", "C"})
    ASSERT_EQ(plan.add(name, 2), qdv::PlanRefusal::None);
  for (const Case& c : cases) {
    for (unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
      FailingSource source;
      source.file = bytes.file;
      source.failing = 1;
      source.failure = c.failure;
      std::string path = scratch / (std::string("a.qdv.") + c.what + std::to_string(workers));
      qdv::File out = new_output(path);
      qdv::WriteResult result = qdv::write_archive(plan, source, out, workers);
      platform::close_file(out);
      EXPECT_EQ(result.outcome, c.expected.outcome);
      EXPECT_EQ(result.member, c.expected.member);
      EXPECT_EQ(result.host_error, c.expected.host_error);
      // No table: the archive is never taken for a whole one.
      EXPECT_LE(fixture::read_file(path).size(), 520u + 6u);
    }
  }
  platform::close_file(bytes.file);
}

TEST(ArchiveWriter, AMemberCutShortInTheSourceArchiveAndAnOutputThatRefusesAreReported) {
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  ASSERT_TRUE(fixture::write_file(
      path, fixture::build_archive(
                {.members = {{.name = "WHOLE", .data = "1"},
                             {.name = "CUT", .data_offset = 0xFFFFFF00u, .data_length = 9}}})));
  OpenArchive source(path);
  qdv::ArchivePlan plan;
  qdv::KeptMembers members(source.file);
  plan_all(source, plan, members);

  for (unsigned workers : {1u, 2u}) {
    qdv::File out = new_output(path + ".new" + std::to_string(workers));
    qdv::WriteResult cut = qdv::write_archive(plan, members, out, workers);
    platform::close_file(out);
    EXPECT_EQ(cut.outcome, qdv::WriteOutcome::SourceFailed) << workers;
    EXPECT_EQ(cut.member, 1u) << workers;
  }

  // The archive itself, open for reading only, takes no write.
  qdv::WriteResult refused = qdv::write_archive(plan, members, source.file.file, 1);
  EXPECT_EQ(refused.outcome, qdv::WriteOutcome::OutputFailed);
  EXPECT_NE(refused.host_error, 0);
}

TEST(ArchivePlan, AKeptRecordKeepsItsNameBytesAndRefusesOnlyWhatTheFormatCannotHold) {
  struct Case {
    const char* what;
    std::string name; // stored bytes of the field, up to 256
    qdv::PlanRefusal refusal;
  };
  const Case cases[] = {
      {"a slash for a level", "A/B", qdv::PlanRefusal::None},
      {"bytes after the zero", std::string("A\0tail", 6), qdv::PlanRefusal::None},
      {"a name no extraction takes", "..\\x", qdv::PlanRefusal::None},
      {"an empty name", "", qdv::PlanRefusal::None},
      {"a name stored before, A-Z folded", "a/b", qdv::PlanRefusal::None},
      {"a field with no zero byte", std::string(256, 'N'), qdv::PlanRefusal::None},
  };
  qdv::ArchivePlan plan;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qdv::EntryRecord record{};
    for (std::size_t i = 0; i < sizeof record.bytes; ++i)
      record.bytes[i] = static_cast<unsigned char>(0x80 | i);
    std::memset(record.bytes, 0, qdv::name_field_size);
    std::memcpy(record.bytes, c.name.data(), c.name.size());
    qdv::write_le32(record.bytes + qdv::data_length_offset, 7);
    std::uint32_t index = plan.count();
    ASSERT_EQ(plan.keep(record), c.refusal);
    if (c.refusal != qdv::PlanRefusal::None) {
      EXPECT_EQ(plan.count(), index);
      continue;
    }
    EXPECT_EQ(plan.name(index), c.name.substr(0, c.name.find('\0')));
    qdv::EntryRecord expected = record;
    qdv::write_le32(expected.bytes + qdv::data_offset_offset, 520 + 7 * index);
    EXPECT_EQ(std::memcmp(plan.record(index).bytes, expected.bytes, sizeof expected.bytes), 0);
  }
}

namespace {

// Kept members, and members from elsewhere: files each holding its plan
// index as text, padded to the planned length, opened at 0 like files on
// disk. Notes which members and runs were asked for.
struct KeptAndElsewhere : qdv::MemberSource {
  KeptAndElsewhere(qdv::KeptMembers& kept_, const fixture::ScratchDirectory& scratch_)
      : kept(kept_), scratch(scratch_) {}
  qdv::KeptMembers& kept;
  const fixture::ScratchDirectory& scratch;
  std::vector<std::uint32_t> asked_elsewhere;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept_runs;

  void add_elsewhere(qdv::ArchivePlan& plan, std::string_view name, std::uint32_t length,
                     const qdv::EntryRecord* carried = nullptr) {
    std::string bytes = std::to_string(plan.count());
    bytes.resize(length, '.');
    ASSERT_TRUE(fixture::write_file(scratch / std::to_string(plan.count()), bytes));
    ASSERT_EQ(plan.add(name, length, carried), qdv::PlanRefusal::None);
    kept.skip();
  }
  std::mutex noting; // workers ask at once
  std::uint32_t range_last(std::uint32_t index) const override { return kept.range_last(index); }
  qdv::MemberBytes open(std::uint32_t index, std::uint32_t last, unsigned worker) override {
    std::lock_guard<std::mutex> held(noting);
    if (kept.kept(index)) {
      kept_runs.emplace_back(index, last);
      return kept.open(index, last, worker);
    }
    asked_elsewhere.push_back(index);
    std::string path = scratch / std::to_string(index);
    platform::OpenedFile in = platform::open_for_reading(path.c_str());
    return {in.file, 0, in.facts.length, in.facts.error == 0, true, in.facts.error};
  }
};

// An archive of `members`, with junk, open in a scratch directory, and a
// plan to rewrite it that carries its header.
struct Rewrite {
  explicit Rewrite(const std::vector<fixture::Member>& members)
      : path(written(scratch, members)), source(path), kept(source.file), members(kept, scratch) {
    plan.carry_header(source.reader.header());
  }
  static std::string written(const fixture::ScratchDirectory& scratch,
                             const std::vector<fixture::Member>& members) {
    std::string path = scratch / "a.qdv";
    EXPECT_TRUE(
        fixture::write_file(path, fixture::build_archive({.members = members, .junk = true})));
    return path;
  }
  fixture::ScratchDirectory scratch;
  std::string path;
  OpenArchive source;
  qdv::ArchivePlan plan;
  qdv::KeptMembers kept;
  KeptAndElsewhere members;
};

} // namespace

TEST(ArchiveWriter, KeptMembersAndMembersFromElsewhereMixInThePlansOrder) {
  // Runs end to end in the source (A B, then D E) broken by a member left
  // out and one from elsewhere; small and large members, and an empty one.
  std::vector<fixture::Member> source_members = {{.name = "A", .data = std::string(100, 'a')},
                                                 {.name = "B", .data = ""},
                                                 {.name = "C", .data = std::string(20000, 'c')},
                                                 {.name = "D", .data = std::string(70000, 'd')},
                                                 {.name = "E", .data = "e"}};
  Rewrite x(source_members);
  OpenArchive& source = x.source;
  qdv::ArchivePlan& plan = x.plan;
  qdv::KeptMembers& kept = x.kept;
  KeptAndElsewhere& members = x.members;
  qdv::Entry entry;
  while (source.reader.next(entry)) {
    std::string name(reinterpret_cast<const char*>(entry.name), entry.name_length);
    if (name == "C") {
      members.add_elsewhere(plan, "NEW", 5, entry.record);
    } else {
      ASSERT_EQ(plan.keep(*entry.record), qdv::PlanRefusal::None);
      kept.keep(entry);
    }
    if (name == "A") members.add_elsewhere(plan, "ADDED", 3);
  }
  std::vector<fixture::Member> expected_members = source_members;
  expected_members[2] = {.name = "NEW", .data = "3...."};
  expected_members.insert(expected_members.begin() + 1, {.name = "ADDED", .data = "1.."});
  std::string expected = fixture::build_archive({.members = expected_members, .junk = true});
  // ADDED carried nothing: its uninterpreted bytes are zero.
  expected.replace(expected.size() - 5 * 280 + 264, 16, std::string(16, '\0'));
  EXPECT_TRUE(write_beside(x.path, plan, members) == expected);
  EXPECT_EQ(members.asked_elsewhere, (std::vector<std::uint32_t>{1, 3}));
  // D and E, end to end in the source, in one run.
  using Run = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(members.kept_runs, (std::vector<Run>{{0, 0}, {2, 2}, {4, 5}}));
}

TEST(ArchiveWriter, KeptRunsFilesAndGapsGiveTheSameBytesWhateverTheNumberOfWorkers) {
  // Runs of kept members end to end, gaps where members were left out,
  // members out of the source's order and files between them, in sizes
  // either side of what is read into memory.
  std::vector<fixture::Member> source_members;
  for (int i = 0; i < 400; ++i) {
    std::string name = "M";
    name += std::to_string(i);
    std::size_t size = i % 50 == 7 ? 90000 : i % 9 == 0 ? 20000 : static_cast<std::size_t>(i % 13);
    source_members.push_back(
        {.name = name, .data = std::string(size, static_cast<char>('a' + i % 26))});
  }
  // One member whose bytes are another's, behind it.
  source_members.push_back({.name = "SHARED", .data = "", .data_offset = 520, .data_length = 100});
  Rewrite x(source_members);
  OpenArchive& source = x.source;
  qdv::ArchivePlan& plan = x.plan;
  qdv::KeptMembers& kept = x.kept;
  KeptAndElsewhere& members = x.members;
  std::string original = fixture::read_file(x.path);
  std::vector<std::string> expected_data; // each planned member's bytes
  qdv::Entry entry;
  for (std::uint32_t i = 0; source.reader.next(entry); ++i) {
    if (i % 37 == 5) continue; // a gap
    if (i % 23 == 11) {
      std::string name = "F";
      name += std::to_string(i);
      std::string data = std::to_string(plan.count());
      data.resize(i % 2 == 0 ? 100000 : 40, '.');
      members.add_elsewhere(plan, name, static_cast<std::uint32_t>(data.size()));
      expected_data.push_back(data);
      continue;
    }
    ASSERT_EQ(plan.keep(*entry.record), qdv::PlanRefusal::None);
    kept.keep(entry);
    expected_data.push_back(original.substr(entry.offset, entry.length));
  }
  std::string one = write_beside(x.path, plan, members, 1);
  ASSERT_EQ(one.size(), plan.end_of_members() + std::uint64_t{plan.count()} * 280);
  for (std::uint32_t i = 0; i < plan.count(); ++i) {
    ASSERT_TRUE(one.compare(plan.offset(i), plan.length(i), expected_data[i]) == 0) << i;
    qdv::EntryRecord record = plan.record(i);
    ASSERT_TRUE(one.compare(plan.end_of_members() + i * 280, 280,
                            reinterpret_cast<const char*>(record.bytes), 280) == 0)
        << i;
  }
  // Each run of kept members goes whole, in one copy, at any number.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs = members.kept_runs;
  EXPECT_LT(runs.size(), 100u);
  for (unsigned workers : {2u, 3u, 8u, 64u}) {
    members.kept_runs.clear();
    EXPECT_TRUE(write_beside(x.path, plan, members, workers) == one) << workers;
    std::sort(members.kept_runs.begin(), members.kept_runs.end());
    EXPECT_EQ(members.kept_runs, runs) << workers;
  }
}

TEST(ArchivePlan, EveryNameIsFoundInAnyCaseAfterTheIndexHasGrownManyTimes) {
  qdv::ArchivePlan plan;
  auto name_of = [](int i) {
    std::string name = "Dir\\File";
    name += std::to_string(i);
    return name;
  };
  const int members = 5000;
  for (int i = 0; i < members; ++i)
    ASSERT_EQ(plan.add(name_of(i), 1), qdv::PlanRefusal::None) << i;
  for (int i = 0; i < members; ++i) {
    std::string upper = name_of(i);
    for (char& c : upper)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    ASSERT_EQ(plan.index_of(upper), static_cast<std::uint32_t>(i)) << upper;
    EXPECT_EQ(plan.add(upper, 1), qdv::PlanRefusal::StoredTwice) << upper;
  }
  // A slash is a backslash to every lookup, and extracts to the same file.
  EXPECT_EQ(plan.index_of("dir/file1"), 1u);
  EXPECT_EQ(plan.add("Dir/File1", 1), qdv::PlanRefusal::StoredTwice);
  // Names that differ from one planned in a byte other than a letter's case
  // or a separator.
  for (const char* other : {"Dir\\File5000", "Dir\\File01", "Dir\\File1 ", "Dir_File1"})
    EXPECT_EQ(plan.index_of(other), plan.count()) << other;
  EXPECT_EQ(plan.count(), static_cast<std::uint32_t>(members));
}
