// Writes examples/sample.qdv (or the path given) from the fixture builder.
#include <cstdio>

#include "support/sample_archive.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : SAMPLE_ARCHIVE_PATH;
  if (!fixture::write_file(path, fixture::build_archive(fixture::sample_archive()))) {
    std::printf("Cannot write %s\n", path);
    return 1;
  }
  return 0;
}
