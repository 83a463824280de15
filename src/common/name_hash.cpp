#include "common/name_hash.h"
#include "qdv/ascii_case.h"
#include "qdv/name_pattern.h"

#include <chrono>
#include <cstring>
#include <random>

namespace qdv {
namespace {

struct Key {
  std::uint64_t k0;
  std::uint64_t k1;
};

Key drawn_key() {
  // A host with no source of entropy still gets a key no archive can know
  // ahead: where this process's code and stack lie, and the time.
  try {
    std::random_device device;
    auto draw = [&] { return std::uint64_t{device()} << 32 | device(); };
    return {draw(), draw()};
  } catch (...) {
    int here = 0;
    auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return {now ^ reinterpret_cast<std::uintptr_t>(&here),
            now * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(&drawn_key)};
  }
}

constexpr std::uint64_t each_byte(std::uint8_t byte) { return 0x0101010101010101ull * byte; }

// Eight bytes of a name as names compare, all at once: A-Z to a-z and `/`
// to `\`, every other byte as it is. No sum below carries out of its byte:
// the high bits are cleared first.
std::uint64_t comparable_word(std::uint64_t word) {
  const std::uint64_t high = each_byte(0x80);
  std::uint64_t slash = word ^ each_byte('/');
  std::uint64_t is_slash = ~(((slash & ~high) + ~high) | slash) & high;
  return fold_ascii_case_word(word) ^ (is_slash >> 7) * ('/' ^ '\\');
}

unsigned char comparable_byte(unsigned char byte) {
  if (byte == '/') return '\\';
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
}

} // namespace

// SipHash-2-4 as sip_hash() computes it with that fold, eight bytes folded
// at a time: every index of names hashes each name it holds and each one
// looked for, so this is on the path of every lookup. The word is taken in
// the host's byte order, which only has to agree with itself within one run.
std::uint64_t name_key_hash(std::string_view name) {
  static const Key key = drawn_key();
  SipHash state(key.k0, key.k1);
  std::size_t length = name.size();
  std::size_t whole = length & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, sizeof word);
    state.take(comparable_word(word));
  }
  std::uint64_t last = std::uint64_t{length & 0xff} << 56;
  for (std::size_t at = whole; at < length; ++at)
    last |= std::uint64_t{comparable_byte(static_cast<unsigned char>(name[at]))}
            << (8 * (at - whole));
  return state.finish(last);
}

} // namespace qdv
