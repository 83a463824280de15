// The read-ahead window over a real file: whatever it hands out is exactly
// the file's bytes, members in order come from it, and it steps aside where
// reading ahead does not pay.
#include <gtest/gtest.h>

#include <string>

#include "qdv/archive.h"
#include "qdv/read_ahead.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace {

class ReadAheadTest : public testing::Test {
protected:
  void SetUp() override {
    bytes.resize(1 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    ASSERT_TRUE(fixture::write_file(path, bytes));
    ASSERT_EQ(qdv::open_archive_file(path.c_str(), archive).status, qdv::ArchiveOpen::Opened);
  }
  void TearDown() override { qdv::close_archive_file(archive); }

  // Asks for `size` bytes at `offset`; false when the window stepped aside.
  bool ask(std::uint64_t offset, std::size_t size) {
    std::size_t got = 0;
    const unsigned char* at = ahead.bytes_at(archive.file, offset, size, &got);
    if (at == nullptr) return false;
    std::size_t there = offset < bytes.size() ? bytes.size() - offset : 0;
    EXPECT_EQ(got, size < there ? size : there) << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), got), bytes.substr(offset, got))
        << offset;
    return true;
  }

  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  std::string bytes;
  qdv::ArchiveFile archive;
  qdv::ReadAhead ahead;
};

} // namespace

TEST_F(ReadAheadTest, MembersLaidOutInOrderAllComeFromTheWindow) {
  for (std::uint64_t offset = 520; offset + 3000 < bytes.size(); offset += 3000)
    EXPECT_TRUE(ask(offset, 3000 - (offset % 7))) << offset;
}

TEST_F(ReadAheadTest, WhateverItHandsOutIsExactlyTheFilesBytes) {
  // Jumps back and forth, across the window's end, past the file's end.
  std::uint64_t state = 12345;
  int handed_out = 0;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t offset = (state >> 20) % (bytes.size() + 4096);
    std::size_t size = static_cast<std::size_t>((state >> 8) % 20000);
    if (i % 3 == 0) offset = (offset / 4096) * 4096; // some land on each other
    handed_out += ask(offset, size) ? 1 : 0;
  }
  EXPECT_GT(handed_out, 0);
  EXPECT_FALSE(ask(0, qdv::ReadAhead::capacity + 1));
}

TEST_F(ReadAheadTest, StepsAsideWhereReadingAheadDoesNotPay) {
  EXPECT_TRUE(ask(10000, 100));
  EXPECT_TRUE(ask(10100, 100)); // in the window read for the first
  // The window went almost unused: members outside it, behind or far
  // ahead, go to the host's copy until the window is tried again.
  EXPECT_FALSE(ask(5000, 100));
  EXPECT_FALSE(ask(600000, 100));
  int stepped_aside = 0;
  for (std::uint64_t offset = 600100; offset < 600100 + 100 * 100; offset += 100)
    stepped_aside += ask(offset, 100) ? 0 : 1;
  EXPECT_GT(stepped_aside, 0);
  EXPECT_LT(stepped_aside, 100); // tried again, and then in order it pays
}
