#pragma once

#include <cstddef>
#include <memory>

// SHA-256 from a library kept by others: OpenSSL's libcrypto, or on Windows
// the host's CNG. `sha256_available` is false in a build that found neither.
#if defined(QDV_HAVE_SHA256)
inline constexpr bool sha256_available = true;
#else
inline constexpr bool sha256_available = false;
#endif

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Each returns false when the library fails.
  bool start();
  bool add(const void* bytes, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits into `hex`, with no
  // terminator; false when the library fails.
  bool finish(char* hex);

private:
  struct State;
  std::unique_ptr<State> state_;
};
