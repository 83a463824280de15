// The reader over a real file: records handed out one at a time and as runs
// of a block, mixed, across block boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "support/archive_builder.h"
#include "support/tool_run.h"

TEST(EntryReader, RunsAndSingleEntriesTogetherHandOutEveryRecordOnceInOrder) {
  const std::size_t count = 2 * qdv::table_block_records + 3;
  fixture::Archive archive;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "N";
    name += std::to_string(i);
    archive.members.push_back({.name = name});
  }
  fixture::ScratchDirectory scratch;
  std::string path = scratch / "a.qdv";
  ASSERT_TRUE(fixture::write_file(path, fixture::build_archive(archive)));
  qdv::ArchiveFile file;
  ASSERT_EQ(qdv::open_archive_file(path.c_str(), file).status, qdv::ArchiveOpen::Opened);

  qdv::EntryReader reader;
  ASSERT_EQ(reader.open(file), qdv::TableStatus::Ready);
  std::vector<std::string> names;
  std::vector<std::uint32_t> indices;
  // One record, then the rest of its block, then one, and so on: each call
  // starts where the other left off.
  for (bool single = true;; single = !single) {
    if (single) {
      qdv::Entry entry;
      if (!reader.next(entry)) break;
      names.emplace_back(reinterpret_cast<const char*>(entry.name), entry.name_length);
      indices.push_back(entry.index);
    } else {
      qdv::RecordRun run;
      if (!reader.next_run(run)) break;
      EXPECT_GT(run.count, 0u);
      for (std::size_t i = 0; i < run.count; ++i) {
        const qdv::EntryRecord& record = run.records[i];
        names.emplace_back(reinterpret_cast<const char*>(qdv::entry_name(record)),
                           qdv::entry_name_length(record));
        indices.push_back(run.first_index + static_cast<std::uint32_t>(i));
      }
    }
  }
  EXPECT_EQ(reader.status(), qdv::TableStatus::Ready);
  ASSERT_EQ(names.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(indices[i], i);
    EXPECT_EQ(names[i], archive.members[i].name);
  }
  qdv::close_archive_file(file);
}
