// A member's bytes in pieces: exactly the file's, from the window or the
// file, and a member the file does not hold whole ends early, said.
#include <gtest/gtest.h>

#include <string>

#include "qdv/archive.h"
#include "qdv/member_reader.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace {

class MemberReaderTest : public testing::Test {
protected:
  void SetUp() override {
    bytes.resize(3 << 20);
    // Seven times the index alone would repeat every 256 bytes; the slow term i / 251 shifts each
    // repeat, so bytes read from a wrong place show. Byte 0 is 0, but byte 256 is 1792 + 1, which
    // is 1 in its low eight bits.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    ASSERT_TRUE(fixture::write_file(path, bytes));
    ASSERT_EQ(qdv::open_archive_file(path.c_str(), archive).status, qdv::ArchiveOpen::Opened);
  }
  void TearDown() override { qdv::close_archive_file(archive); }

  // All of the member read `piece` bytes at a time.
  std::string read_all(qdv::MemberReader& reader, std::size_t piece) {
    // A read of 0 ends the loop both at the member's end and at a failure, so callers look at
    // failed() and left() to tell the two apart.
    std::string got;
    std::string buffer(piece, '\0');
    for (std::size_t size; (size = reader.read(buffer.data(), piece)) > 0;)
      got.append(buffer, 0, size);
    return got;
  }

  // Must stay above `path`, whose initialiser uses it: members are initialised in the order they
  // are declared.
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  std::string bytes;
  qdv::ArchiveFile archive;
};

} // namespace

TEST_F(MemberReaderTest, GivesExactlyTheMembersBytesInAnyPieces) {
  struct Case {
    const char* what;
    std::uint64_t offset;
    std::uint64_t length;
    std::size_t piece;
  };
  const Case cases[] = {
      {"a small member in one piece", 520, 3000, 1 << 20},
      {"a small member in pieces that do not divide it", 4000, 3001, 1000},
      {"a large member in pieces", 9000, (2 << 20) + 17, 1 << 20},
      {"the file's last bytes", (3 << 20) - 100, 100, 64},
      {"no bytes", 520, 0, 64},
  };
  // One window serves all the cases, so it still holds bytes of an earlier member when the next
  // reader starts elsewhere in the file.
  qdv::ReadAhead ahead;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (qdv::ReadAhead* window : {static_cast<qdv::ReadAhead*>(nullptr), &ahead}) {
      qdv::MemberReader reader(archive.file, c.offset, c.length, window);
      EXPECT_EQ(read_all(reader, c.piece), bytes.substr(c.offset, c.length));
      EXPECT_FALSE(reader.failed());
      EXPECT_EQ(reader.left(), 0u);
    }
  }
}

TEST_F(MemberReaderTest, SmallMembersEndToEndComeFromTheWindow) {
  qdv::ReadAhead ahead;
  // The last member starts at 199520 and ends at 200520, just where the member read after the cut
  // begins.
  for (std::uint64_t offset = 520; offset < 200000; offset += 1000) {
    qdv::MemberReader reader(archive.file, offset, 1000, &ahead);
    ASSERT_EQ(read_all(reader, 300), bytes.substr(offset, 1000)) << offset;
  }
  // The window was read once for all of them: the file cut short since
  // does not show in a member it holds.
  std::uint64_t offset = 200520;
  // Only 1000 bytes stay at the path, so a read at offset 200520 can get nothing from there.
  ASSERT_TRUE(fixture::write_file(path, bytes.substr(0, 1000)));
  qdv::MemberReader reader(archive.file, offset, 1000, &ahead);
  EXPECT_EQ(read_all(reader, 1000), bytes.substr(offset, 1000));
}

TEST_F(MemberReaderTest, AMemberPastTheEndOfTheFileEndsEarlyAndSaysSo) {
  qdv::ReadAhead ahead;
  for (std::uint64_t length : {std::uint64_t{1000}, std::uint64_t{3} << 20}) {
    for (qdv::ReadAhead* window : {static_cast<qdv::ReadAhead*>(nullptr), &ahead}) {
      SCOPED_TRACE(std::to_string(length) + (window ? " with the window" : " without"));
      // The file holds 500 bytes from here on. Of a length of 1000, 500 are left unread; of 3 MiB,
      // 3145228 are.
      std::uint64_t offset = bytes.size() - 500;
      qdv::MemberReader reader(archive.file, offset, length, window);
      EXPECT_EQ(read_all(reader, 256), bytes.substr(offset));
      EXPECT_TRUE(reader.failed());
      EXPECT_EQ(reader.left(), length - 500);
    }
  }
}
