// Writes every named fixture archive into the directory given, one file each,
// as the fuzzers' seed corpus.
#include <cstdio>
#include <string>

#include "support/archive_builder.h"
#include "support/named_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: make_seed_corpus DIRECTORY\n");
    return 2;
  }
  for (const fixture::NamedArchive& archive : fixture::all_named_archives()) {
    std::string path = std::string(argv[1]) + "/" + archive.name + ".qdv";
    if (!fixture::write_file(path, archive.bytes)) {
      std::printf("Cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
