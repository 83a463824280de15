#include <gtest/gtest.h>

#include <cstring>

#include "qdv/layout.h"

using namespace qdv;

TEST(ArchiveLayout, DecodesLittleEndianFieldsAtTheirOffsets) {
  ArchiveHeader header{};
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
  std::memcpy(record.bytes, "AB\0CD", 5);
  EXPECT_EQ(entry_name_length(record), 2u);
  // No zero byte in the field: the name is all of it and nothing beyond.
  std::memset(record.bytes, 'x', 256);
  record.bytes[256] = 'y';
  EXPECT_EQ(entry_name_length(record), 256u);
}
