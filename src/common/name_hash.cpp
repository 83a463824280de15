#include "common/name_hash.h"
#include "qdv/name_pattern.h"

#include <chrono>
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

} // namespace

std::uint64_t name_key_hash(std::string_view name) {
  static const Key key = drawn_key();
  return sip_hash(name, key.k0, key.k1, [](unsigned char byte) {
    return byte == '/' ? static_cast<unsigned char>('\\') : fold_ascii_case(byte);
  });
}

} // namespace qdv
