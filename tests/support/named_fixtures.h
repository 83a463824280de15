#pragma once

// Archives shared by the test suite and the fuzzers' seed corpus, each named
// after what it is or after the fault it carries.

#include <string>
#include <vector>

namespace fixture {

struct NamedArchive {
  std::string name;
  std::string bytes;
};

// Well-formed archives of 0, 1 and a few members.
std::vector<NamedArchive> valid_archives();

// Archives whose entry table does not fit the file: each is a damaged archive.
std::vector<NamedArchive> damaged_tables();

// Archives with a member that runs past the end of the file.
std::vector<NamedArchive> damaged_members();

// All of the above.
std::vector<NamedArchive> all_named_archives();

} // namespace fixture
