// A member of more than 2 GiB, more than one read() or write() moves on Linux,
// must come out whole. The archive is sparse, so only the extracted file
// really takes disk space.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/archive_builder.h"
#include "support/tool_run.h"

TEST(LargeMember, MoreThanTwoGibibytesComesOutWhole) {
  const std::uint64_t length = 0x90000123; // about 2.25 GiB
  const std::uint64_t marks[] = {0, 0x7ffff000 - 1, 0x7ffff000, 0x80000000, length - 1};
  fixture::ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::filesystem::create_directory(work);

  std::string header(520, '\0');
  fixture::put_le32(header, 512, 1);
  std::string record(280, '\0');
  record.replace(0, 3, "BIG");
  fixture::put_le32(record, 256, 520);
  fixture::put_le32(record, 260, static_cast<std::uint32_t>(length));
  int fd = open((scratch / "big.qdv").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), 520);
  for (std::uint64_t mark : marks) {
    char byte = static_cast<char>('A' + mark % 23);
    ASSERT_EQ(pwrite(fd, &byte, 1, static_cast<off_t>(520 + mark)), 1);
  }
  ASSERT_EQ(pwrite(fd, record.data(), record.size(), static_cast<off_t>(520 + length)), 280);
  close(fd);

  auto run = fixture::run_tool({scratch / "big.qdv", "-all"}, {.directory = work});
  EXPECT_EQ(run.out, "Extracting BIG\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(std::filesystem::file_size(work + "/BIG"), length);
  fd = open((work + "/BIG").c_str(), O_RDONLY);
  for (std::uint64_t mark : marks) {
    char byte = 0;
    ASSERT_EQ(pread(fd, &byte, 1, static_cast<off_t>(mark)), 1);
    EXPECT_EQ(byte, static_cast<char>('A' + mark % 23)) << mark;
  }
  char between = 1;
  ASSERT_EQ(pread(fd, &between, 1, 0x40000000), 1);
  EXPECT_EQ(between, 0);
  close(fd);
}
