#pragma once

#include "support/archive_builder.h"

namespace fixture {

// The small archive kept in examples/: directory levels, mixed case and an
// empty member.
inline Archive sample_archive() {
  return {.members = {
              {.name = "README.TXT", .data = "A sample archive for qdvextract.\r\n"},
              {.name = "TILES\\GRASS.STI", .data = std::string("STI\0grass\x1a\r\n", 13)},
              {.name = "TILES\\Water.sti", .data = std::string("STI\0water\n", 10)},
              {.name = "MAPS\\A1\\TOWN.DAT", .data = "town map data\n"},
              {.name = "maps\\a1\\empty.dat", .data = ""},
              {.name = "SOUNDS\\Bell.WAV", .data = "RIFF....WAVE"},
          }};
}

} // namespace fixture
