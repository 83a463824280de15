/*
 * Pins down the byte layout of the archive header and the 280-byte entry record. Raw bytes are
 * placed at fixed offsets and read through the accessors; then the make functions build both
 * structures, which are checked through the accessors and byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qdv/layout.h"

using namespace qdv;

TEST(ArchiveLayout, DecodesLittleEndianFieldsAtTheirOffsets) {
  ArchiveHeader header{};
  // Four different bytes show the order: lowest first, they read as 0x81020304.
  const unsigned char count[4] = {0x04, 0x03, 0x02, 0x81};
  std::memcpy(header.bytes + 512, count, 4);
  EXPECT_EQ(entry_count(header), 0x81020304u);

  EntryRecord record{};
  const unsigned char offset[4] = {0xff, 0xff, 0xff, 0xff};
  const unsigned char length[4] = {0x10, 0x00, 0x00, 0x80};
  std::memcpy(record.bytes + 256, offset, 4);
  std::memcpy(record.bytes + 260, length, 4);
  EXPECT_EQ(entry_data_offset(record), 0xffffffffu);
  EXPECT_EQ(entry_data_length(record), 0x80000010u);
}

TEST(ArchiveLayout, NameEndsAtFirstZeroByteOrFillsTheField) {
  EntryRecord record{};
  EXPECT_EQ(entry_name_length(record), 0u);
  // Copies the inner zero too, so C and D lie behind a name of length 2.
  std::memcpy(record.bytes, "AB\0CD", 5);
  EXPECT_EQ(entry_name_length(record), 2u);
  // No zero byte in the field: the name is all of it and nothing beyond.
  std::memset(record.bytes, 'x', 256);
  // First byte of the offset field: a scan running past the name would stop at 257, not 256.
  record.bytes[256] = 'y';
  EXPECT_EQ(entry_name_length(record), 256u);
}

TEST(ArchiveLayout, StoredNameIsTheFieldUpToItsZeroOrAllOfIt) {
  EntryRecord record{};
  EXPECT_EQ(stored_name(record), "");
  std::memcpy(record.bytes, "A\\B\0CD", 6);
  EXPECT_EQ(stored_name(record), "A\\B");
  std::memset(record.bytes, 'x', 256);
  record.bytes[256] = 'y'; // the offset field: never part of the name
  EXPECT_EQ(stored_name(record), std::string(256, 'x'));
}

TEST(ArchiveLayout, WrittenRecordsReadBackAndLeaveEveryOtherByteZero) {
  ArchiveHeader header = make_archive_header(0x81020304u);
  EXPECT_EQ(entry_count(header), 0x81020304u);
  for (std::size_t i = 0; i < sizeof header.bytes; ++i) {
    if (i < 512 || i >= 516) {
      EXPECT_EQ(header.bytes[i], 0) << i;
    }
  }
  // The longest name that still leaves byte 255 for its zero.
  const std::string name(255, 'n');
  EntryRecord record = make_entry_record(name.data(), name.size(), 0xFFFFFFFFu, 7);
  EXPECT_EQ(entry_name_length(record), 255u);
  EXPECT_EQ(entry_data_offset(record), 0xFFFFFFFFu);
  EXPECT_EQ(entry_data_length(record), 7u);
  EXPECT_EQ(record.bytes[255], 0);
  // Bytes 264 to 279 follow the length field and must stay zero.
  for (std::size_t i = 264; i < 280; ++i)
    EXPECT_EQ(record.bytes[i], 0) << i;
}
