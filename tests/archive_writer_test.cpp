// The library's writer: what a plan refuses, the records it writes, and
// archives written from another archive's members coming back byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "qdv/archive.h"
#include "qdv/archive_writer.h"
#include "qdv/entry_table.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace platform = qdv::platform;

namespace {

// A new file at `path`, open for writing.
qdv::File new_output(const std::string& path) {
  qdv::platform::NewFile made =
      qdv::platform::create_new_file(qdv::platform::current_directory(), path.c_str(), 0666);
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
  ~OpenArchive() { qdv::close_archive_file(file); }
};

// Plans every member of `source` as it is stored, carrying what it carries.
void plan_all(OpenArchive& source, qdv::ArchivePlan& plan, qdv::ArchiveMemberSource& members) {
  plan.carry_header(source.reader.header());
  qdv::Entry entry;
  while (source.reader.next(entry)) {
    std::string name(reinterpret_cast<const char*>(entry.name), entry.name_length);
    ASSERT_EQ(plan.add(name, entry.length, entry.record), qdv::PlanRefusal::None) << name;
    members.add(entry);
  }
}

// Writes `plan` into a new file beside `path`; the file's bytes, or "" when
// the writing did not succeed.
std::string write_beside(const std::string& path, const qdv::ArchivePlan& plan,
                         qdv::MemberSource& members) {
  std::string written = path + ".new";
  qdv::File out = new_output(written);
  qdv::WriteResult result = qdv::write_archive(plan, members, out);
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
  qdv::ArchiveMemberSource members(source.file);
  plan_all(source, plan, members);
  ASSERT_EQ(plan.count(), archive.members.size());
  EXPECT_TRUE(write_beside(path, plan, members) == original);
}

TEST(ArchivePlan, ACarriedRecordKeepsItsUninterpretedBytesAndANewNameStartsClean) {
  qdv::EntryRecord carried;
  for (std::size_t i = 0; i < sizeof carried.bytes; ++i)
    carried.bytes[i] = static_cast<unsigned char>(0x80 | i);
  std::memcpy(carried.bytes, "OLD\0", 4);

  qdv::ArchivePlan plan;
  ASSERT_EQ(plan.add("OLD", 3, &carried), qdv::PlanRefusal::None);
  ASSERT_EQ(plan.add("NEW.DAT", 4, &carried), qdv::PlanRefusal::None);
  ASSERT_EQ(plan.add("PLAIN", 5), qdv::PlanRefusal::None);

  // Unchanged: the whole record but the offset and length.
  qdv::EntryRecord kept = carried;
  qdv::write_le32(kept.bytes + qdv::data_offset_offset, 520);
  qdv::write_le32(kept.bytes + qdv::data_length_offset, 3);
  EXPECT_EQ(std::memcmp(plan.record(0).bytes, kept.bytes, sizeof kept.bytes), 0);

  // Renamed: the old name's leftovers go with it, bytes 264-279 stay.
  qdv::EntryRecord renamed = qdv::make_entry_record("NEW.DAT", 7, 523, 4);
  std::memcpy(renamed.bytes + 264, carried.bytes + 264, 16);
  EXPECT_EQ(std::memcmp(plan.record(1).bytes, renamed.bytes, sizeof renamed.bytes), 0);

  qdv::EntryRecord plain = qdv::make_entry_record("PLAIN", 5, 527, 5);
  EXPECT_EQ(std::memcmp(plan.record(2).bytes, plain.bytes, sizeof plain.bytes), 0);

  qdv::ArchiveHeader header{};
  for (std::size_t i = 0; i < sizeof header.bytes; ++i)
    header.bytes[i] = static_cast<unsigned char>(i);
  plan.carry_header(header);
  qdv::write_le32(header.bytes + qdv::entry_count_offset, 3);
  EXPECT_EQ(std::memcmp(plan.header().bytes, header.bytes, sizeof header.bytes), 0);
}

TEST(ArchivePlan, RefusesWhatTheFormatCannotHoldAndPlansNothingOfIt) {
  using qdv::PlanRefusal;
  struct Add {
    std::string name;
    std::uint64_t length;
    PlanRefusal refusal;
  };
  struct Case {
    const char* what;
    std::vector<Add> adds;
  };
  const std::uint64_t largest = 0xFFFFFFFFu;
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
    std::uint64_t offset = qdv::archive_header_size;
    for (const Add& add : c.adds) {
      std::uint32_t count = plan.count();
      EXPECT_EQ(plan.add(add.name, add.length), add.refusal) << add.name.substr(0, 8);
      if (add.refusal != PlanRefusal::None) {
        EXPECT_EQ(plan.count(), count);
        continue;
      }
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

// Members of `fill` bytes each, but at `failing`, where the copy gives
// `failure` after moving `moved` bytes.
struct FailingSource : qdv::MemberSource {
  std::uint32_t failing = 0;
  qdv::MemberCopy failure;
  qdv::MemberCopy copy(const qdv::ArchivePlan& plan, std::uint32_t index, qdv::File out) override {
    if (index == failing) return failure;
    std::string bytes(plan.length(index), 'x');
    return {platform::write_all(out, bytes.data(), bytes.size()) == 0 ? bytes.size() : 0};
  }
};

} // namespace

TEST(ArchiveWriter, StopsAtTheFirstFailureAndSaysWhichMemberAndWhy) {
  using qdv::WriteOutcome;
  struct Case {
    const char* what;
    qdv::MemberCopy failure;
    qdv::WriteResult expected;
  };
  const Case cases[] = {
      {"a source that fails",
       {0, WriteOutcome::SourceFailed, 42},
       {WriteOutcome::SourceFailed, 1, 42}},
      {"a source that moves too few bytes", {1}, {WriteOutcome::SourceChanged, 1, 0}},
      {"a source that moves too many", {3}, {WriteOutcome::SourceChanged, 1, 0}},
      {"an interrupt", {0, WriteOutcome::Interrupted}, {WriteOutcome::Interrupted, 1, 0}},
  };
  qdv::ArchivePlan plan;
  for (const char* name : {"A", "B", "C"})
    ASSERT_EQ(plan.add(name, 2), qdv::PlanRefusal::None);
  fixture::ScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailingSource source;
    source.failing = 1;
    source.failure = c.failure;
    std::string path = scratch / (std::string("a.qdv.") + c.what);
    qdv::File out = new_output(path);
    qdv::WriteResult result = qdv::write_archive(plan, source, out);
    platform::close_file(out);
    EXPECT_EQ(result.outcome, c.expected.outcome);
    EXPECT_EQ(result.member, c.expected.member);
    EXPECT_EQ(result.host_error, c.expected.host_error);
    // Nothing after the member that failed.
    EXPECT_EQ(fixture::read_file(path), std::string(520, '\0').replace(512, 1, "\3") + "xx");
  }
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
  qdv::ArchiveMemberSource members(source.file);
  plan_all(source, plan, members);

  qdv::File out = new_output(path + ".new");
  qdv::WriteResult cut = qdv::write_archive(plan, members, out);
  platform::close_file(out);
  EXPECT_EQ(cut.outcome, qdv::WriteOutcome::SourceFailed);
  EXPECT_EQ(cut.member, 1u);

  // The archive itself, open for reading only, takes no write.
  qdv::WriteResult refused = qdv::write_archive(plan, members, source.file.file);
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

// Members from elsewhere: each holds its plan index as text, padded to the
// planned length.
struct Elsewhere : qdv::MemberSource {
  std::vector<std::uint32_t> asked;
  qdv::MemberCopy copy(const qdv::ArchivePlan& plan, std::uint32_t index, qdv::File out) override {
    asked.push_back(index);
    std::string bytes = std::to_string(index);
    bytes.resize(plan.length(index), '.');
    if (int error = platform::write_all(out, bytes.data(), bytes.size())) {
      return {0, qdv::WriteOutcome::OutputFailed, error};
    }
    return {bytes.size()};
  }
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
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  ASSERT_TRUE(
      fixture::write_file(path, fixture::build_archive({.members = source_members, .junk = true})));
  OpenArchive source(path);
  qdv::ArchivePlan plan;
  plan.carry_header(source.reader.header());
  Elsewhere elsewhere;
  qdv::ArchiveMemberSource members(source.file, &elsewhere);
  qdv::Entry entry;
  while (source.reader.next(entry)) {
    std::string name(reinterpret_cast<const char*>(entry.name), entry.name_length);
    if (name == "C") {
      ASSERT_EQ(plan.add("NEW", 5, entry.record), qdv::PlanRefusal::None);
      members.add_elsewhere();
    } else {
      ASSERT_EQ(plan.keep(*entry.record), qdv::PlanRefusal::None);
      members.add(entry);
    }
    if (name == "A") {
      ASSERT_EQ(plan.add("ADDED", 3), qdv::PlanRefusal::None);
      members.add_elsewhere();
    }
  }
  std::vector<fixture::Member> expected_members = source_members;
  expected_members[2] = {.name = "NEW", .data = "3...."};
  expected_members.insert(expected_members.begin() + 1, {.name = "ADDED", .data = "1.."});
  std::string expected = fixture::build_archive({.members = expected_members, .junk = true});
  // ADDED carried nothing: its uninterpreted bytes are zero.
  expected.replace(expected.size() - 5 * 280 + 264, 16, std::string(16, '\0'));
  EXPECT_TRUE(write_beside(path, plan, members) == expected);
  EXPECT_EQ(elsewhere.asked, (std::vector<std::uint32_t>{1, 3}));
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
  // Names that differ from one planned in a byte other than a letter's case.
  for (const char* other : {"Dir\\File5000", "Dir/File1", "Dir\\File01", "Dir\\File1 "})
    EXPECT_EQ(plan.index_of(other), plan.count()) << other;
  EXPECT_EQ(plan.count(), static_cast<std::uint32_t>(members));
}
