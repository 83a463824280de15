#pragma once

#include <cstdint>
#include <string_view>

#include "qdv/ascii_case.h"

namespace qdv {

// A 64-bit hash of a name's bytes (FNV-1a): cheap, and spread well enough to
// group a million names by it before comparing the names themselves.
// `fold` maps each byte first.
// The same a byte at a time, for bytes that are never in one string.
struct NameHasher {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  void add(unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3ull; }
};

template <typename Fold> std::uint64_t hash_name(std::string_view bytes, Fold fold) {
  NameHasher hasher;
  for (char byte : bytes)
    hasher.add(fold(static_cast<unsigned char>(byte)));
  return hasher.hash;
}

inline std::uint64_t hash_name(std::string_view bytes) {
  return hash_name(bytes, [](unsigned char byte) { return byte; });
}

} // namespace qdv

namespace qdv {

// SipHash-2-4's state under the key `k0`, `k1`: eight-byte words taken in,
// then the last bytes with the length.
class SipHash {
public:
  SipHash(std::uint64_t k0, std::uint64_t k1)
      : v0_(0x736f6d6570736575ull ^ k0), v1_(0x646f72616e646f6dull ^ k1),
        v2_(0x6c7967656e657261ull ^ k0), v3_(0x7465646279746573ull ^ k1) {}
  void take(std::uint64_t word) { v3_ ^= word, round(), round(), v0_ ^= word; }
  // `last` holds the bytes after the last whole word, the first lowest,
  // and the length's low byte at the top.
  std::uint64_t finish(std::uint64_t last) {
    take(last);
    v2_ ^= 0xff;
    round(), round(), round(), round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

private:
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_, v1_ = rotl(v1_, 13), v1_ ^= v0_, v0_ = rotl(v0_, 32);
    v2_ += v3_, v3_ = rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = rotl(v1_, 17), v1_ ^= v2_, v2_ = rotl(v2_, 32);
  }
  std::uint64_t v0_, v1_, v2_, v3_;
};

// SipHash-2-4 of a name's bytes under the key `k0`, `k1`, each byte mapped
// by `fold` first.
template <typename Fold>
std::uint64_t sip_hash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, Fold fold) {
  SipHash state(k0, k1);
  std::size_t length = bytes.size();
  std::size_t whole = length & ~std::size_t{7};
  auto byte = [&](std::size_t at) {
    return std::uint64_t{fold(static_cast<unsigned char>(bytes[at]))};
  };
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m = 0;
    for (int i = 7; i >= 0; --i)
      m = (m << 8) | byte(at + static_cast<std::size_t>(i));
    state.take(m);
  }
  std::uint64_t last = std::uint64_t{length & 0xff} << 56;
  for (std::size_t at = whole; at < length; ++at)
    last |= byte(at) << (8 * (at - whole));
  return state.finish(last);
}

// A second 64-bit hash of a name's bytes (SipHash-2-4 under a fixed key),
// for telling apart names whose FNV-1a hashes collide: FNV-1a collisions
// can be made by the million, SipHash ones cannot.
inline std::uint64_t strong_hash_name(std::string_view bytes) {
  return sip_hash(bytes, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull,
                  [](unsigned char byte) { return byte; });
}

} // namespace qdv
