// Every fixture archive, damaged a little at a time: whatever the bytes, the
// tool ends normally and writes only inside its directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/archive_builder.h"
#include "support/named_fixtures.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

namespace fixture {
// Must stay in the namespace of NamedArchive: googletest finds it by argument-dependent lookup,
// and then prints the name instead of the raw bytes.
void PrintTo(const NamedArchive& archive, std::ostream* out) { *out << archive.name; }
} // namespace fixture

class Damage : public testing::TestWithParam<fixture::NamedArchive> {};

TEST_P(Damage, ListingAndExtractionSurviveRandomDamage) {
  const std::string& original = GetParam().bytes;
  std::mt19937 random(20261218);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string bytes = original;
    // An empty archive runs unchanged, since the remainder by its size would divide by zero.
    if (!bytes.empty()) {
      // Under 1% of the bytes, and at least one.
      std::size_t changes = 1 + bytes.size() / 128;
      // A 1000-byte archive gets 1 + 1000 / 128 = 8 changes; positions may repeat.
      for (std::size_t i = 0; i < changes; ++i) {
        bytes[random() % bytes.size()] = static_cast<char>(random() & 0xff);
      }
    }
    fixture::ScratchArchive x(bytes);
    for (const char* option : {"", "-all"}) {
      std::vector<std::string> options;
      if (*option) options.push_back(option);
      auto run = x.run(options, {.address_space_limit = fixture::small_address_space});
      EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 255) << run.status;
      EXPECT_EQ(run.err, "");
    }
    // The archive and the work directory; a third entry would be a file written outside.
    EXPECT_EQ(x.beside().size(), 2u);
    for (const auto& [name, contents] : x.files()) {
      // Output is cut at the end of the archive, so even a damaged length cannot make a file
      // larger than the archive.
      EXPECT_LE(contents.size(), bytes.size()) << name;
    }
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFixture, Damage, testing::ValuesIn(fixture::all_named_archives()),
                         [](const auto& info) { return info.param.name; });
