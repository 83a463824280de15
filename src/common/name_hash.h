#pragma once

#include <cstdint>
#include <string_view>

namespace qdv {

// A 64-bit hash of a name's bytes (FNV-1a): cheap, and spread well enough to
// group a million names by it before comparing the names themselves.
inline std::uint64_t hash_name(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char byte : bytes)
    hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ull;
  return hash;
}

} // namespace qdv
