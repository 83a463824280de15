/*
 * Hashes one member after another with a single object: start, any number of adds, then finish,
 * and start again for the next. The preprocessor picks one of three bodies: CNG on Windows,
 * OpenSSL's EVP calls elsewhere, or stubs that fail when there is no library. A constructor cannot
 * report a library failure, so it leaves a null handle that start turns into false.
 */
#include "read/sha256.h"

#if defined(QDV_HAVE_SHA256) && defined(_WIN32)
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#elif defined(QDV_HAVE_SHA256)
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#endif

#if defined(QDV_HAVE_SHA256)
namespace {
constexpr std::size_t digest_size = 32;

// The high half of a byte goes first: 0xA7 becomes "a7". `hex` needs room for 64 characters.
void write_hex(const unsigned char* digest, char* hex) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest_size; ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 15];
  }
}
} // namespace
#endif

#if defined(QDV_HAVE_SHA256) && defined(_WIN32)

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : state_(new State) {
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    state_->algorithm = nullptr;
  }
}

Sha256::~Sha256() {
  // The hash goes before the provider it was created from.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
}

bool Sha256::start() {
  if (state_->algorithm == nullptr) return false;
  // A hash is still held here if the last one was started and never finished.
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  // With no buffer given, CNG allocates the hash object's memory itself, and destroying the hash
  // frees it.
  return BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0) == 0;
}

bool Sha256::add(const void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(const_cast<void*>(bytes)); // CNG does not write it
  while (size > 0) {
    // CNG takes a 32-bit length, so a larger buffer goes in pieces of at most 1 GiB: 2.5 GiB takes
    // three calls. An empty one takes none and succeeds.
    ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (BCryptHashData(state_->hash, at, chunk, 0) != 0) return false;
    at += chunk;
    size -= chunk;
  }
  return true;
}

bool Sha256::finish(char* hex) {
  unsigned char digest[digest_size];
  bool done = BCryptFinishHash(state_->hash, digest, digest_size, 0) == 0;
  // A finished CNG hash takes no more data, so it is let go whether or not it succeeded, and the
  // next add needs a new start. On failure `hex` is left untouched.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (done) write_hex(digest, hex);
  return done;
}

#elif defined(QDV_HAVE_SHA256)

// The digest is looked up once, not at each member's start: a lookup
// takes the library's locks, which cost more than hashing a small member.
struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
#if OPENSSL_VERSION_MAJOR >= 3
  // A fetched digest is owned and freed in the destructor; the older EVP_sha256 below returns a
  // static one that is not.
  EVP_MD* digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const EVP_MD* type() const { return digest; }
#else
  const EVP_MD* type() const { return EVP_sha256(); }
#endif
};

Sha256::Sha256() : state_(new State) {}
Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
#if OPENSSL_VERSION_MAJOR >= 3
  EVP_MD_free(state_->digest);
#endif
}

bool Sha256::start() {
  // Null handles from a failed construction are caught before the library sees them. Initialising
  // again resets the context, so one serves every member.
  return state_->context != nullptr && state_->type() != nullptr &&
         EVP_DigestInit_ex(state_->context, state_->type(), nullptr) == 1;
}

bool Sha256::add(const void* bytes, std::size_t size) {
  return EVP_DigestUpdate(state_->context, bytes, size) == 1;
}

bool Sha256::finish(char* hex) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &size) != 1 || size != digest_size) return false;
  write_hex(digest, hex);
  return true;
}

#else

// The type must be complete where the destructor is defined, even though `state_` stays null here.
struct Sha256::State {};
Sha256::Sha256() = default;
Sha256::~Sha256() = default;
bool Sha256::start() { return false; }
bool Sha256::add(const void*, std::size_t) { return false; }
bool Sha256::finish(char*) { return false; }

#endif
