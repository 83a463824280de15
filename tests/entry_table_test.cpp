// The table locator and the record decoder work on numbers and bytes alone:
// every fixture is tested here in memory, with no file and no process.
#include <gtest/gtest.h>

#include <cstring>

#include "qdv/entry_table.h"
#include "support/archive_builder.h"
#include "support/named_fixtures.h"

using namespace qdv;

namespace {

// The header starts zeroed and takes no more bytes than the archive has, so input shorter than a
// header is neither read past its end nor left partly uninitialized.
std::uint32_t count_of(const std::string& bytes) {
  ArchiveHeader header{};
  std::memcpy(header.bytes, bytes.data(),
              bytes.size() < sizeof header ? bytes.size() : sizeof header);
  return entry_count(header);
}

} // namespace

TEST(LocateEntryTable, EveryDamagedTableDoesNotFit) {
  for (const auto& [what, bytes] : fixture::damaged_tables()) {
    SCOPED_TRACE(what);
    EXPECT_EQ(locate_entry_table(count_of(bytes), bytes.size()).fit, TableFit::DoesNotFit);
  }
}

TEST(LocateEntryTable, ValidTablesEndAtTheEndOfTheFile) {
  for (const auto& [what, bytes] : fixture::valid_archives()) {
    SCOPED_TRACE(what);
    std::uint32_t count = count_of(bytes);
    // Without records there is no table whose position could be checked.
    if (count == 0) continue;
    TableLocation table = locate_entry_table(count, bytes.size());
    EXPECT_EQ(table.fit, TableFit::Fits);
    EXPECT_EQ(table.count, count);
    // The count is widened before multiplying by the 280 bytes of a record, so the product cannot
    // wrap in 32 bits.
    EXPECT_EQ(table.start + std::uint64_t{count} * 280, bytes.size());
  }
}

TEST(LocateEntryTable, BoundariesOfTheRoomBetweenHeaderAndEnd) {
  struct Case {
    std::uint32_t count;
    std::uint64_t length;
    bool fits;
  };
  // In the last row 0x20000000 * 280 is exactly 35 * 2^32, so 32-bit arithmetic would keep only
  // 4096 * 280 and the table would seem to fit the file.
  const Case cases[] = {
      {1, 520 + 280, true},  // the table right after the header
      {1, 520 + 279, false}, // one byte short
      {2, 520 + 560, true},
      {1, 519, false},                               // no room for the header itself
      {0xFFFFFFFF, 0xFFFFFFFFull * 280 + 520, true}, // the largest count, in 64 bits
      {0x20001000, 520 + 4096 * 280, false},         // wraps to one block in 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " records in " + std::to_string(c.length) + " bytes");
    TableLocation table = locate_entry_table(c.count, c.length);
    EXPECT_EQ(table.fit == TableFit::Fits, c.fits);
    // The start is compared only for a table that fits; otherwise the subtraction here could wrap
    // below zero.
    if (c.fits) {
      EXPECT_EQ(table.start, c.length - std::uint64_t{c.count} * 280);
    }
  }
}

TEST(DescribeEntry, AvailableBytesStopAtTheEndOfTheFile) {
  struct Case {
    const char* what;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint64_t file_length;
    std::uint64_t available;
  };
  // Available is the smaller of the length and what the file holds from the offset on: 1000 - 995
  // leaves 5 of 10 bytes. An offset past the end must give 0, not a wrapped difference. In the
  // last row 0x100000010 bytes remain, more than the length, so all of it is available.
  const Case cases[] = {
      {"inside", 520, 10, 1000, 10},
      {"ends at the end", 990, 10, 1000, 10},
      {"runs past the end", 995, 10, 1000, 5},
      {"starts at the end", 1000, 10, 1000, 0},
      {"starts past the end", 0xFFFFFFFF, 0xFFFFFFFF, 1000, 0},
      {"length all ones", 520, 0xFFFFFFFF, 1000, 480},
      {"empty", 520, 0, 1000, 0},
      {"beyond 4 GiB file", 0xFFFFFFF0, 0xFFFFFFFF, 0x200000000ull, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The zeroed record supplies the zero byte that ends "NAME", which makes its length 4.
    EntryRecord record{};
    std::memcpy(record.bytes, "NAME", 4);
    std::string field(8, '\0');
    fixture::put_le32(field, 0, c.offset);
    fixture::put_le32(field, 4, c.length);
    // Offset and length are little-endian words at bytes 256 and 260, right behind the name field.
    std::memcpy(record.bytes + 256, field.data(), 8);
    Entry entry = describe_entry(record, 7, c.file_length);
    EXPECT_EQ(entry.index, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.name), entry.name_length), "NAME");
    EXPECT_EQ(entry.offset, c.offset);
    EXPECT_EQ(entry.length, c.length);
    EXPECT_EQ(entry.available, c.available);
  }
}
