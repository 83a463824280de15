// Name conversions on POSIX, through iconv: any character set it knows.
#include <cerrno>
#include <iconv.h>

#include <string>

#include "platform/host.h"

namespace qdv::platform {
namespace {

iconv_t descriptor(void* handle) { return static_cast<iconv_t>(handle); }

// iconv_open's way of saying no.
bool not_opened(iconv_t cd) { return cd == reinterpret_cast<iconv_t>(-1); }

int convert(void* handle, const char* bytes, std::size_t length, std::string* out) {
  iconv_t cd = descriptor(handle);
  iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
  out->clear();
  char* in = const_cast<char*>(bytes); // iconv's type; it never writes there
  std::size_t left = length;
  char piece[1024];
  bool flushed = false;
  while (!flushed) {
    char* to = piece;
    std::size_t room = sizeof piece;
    // Once the input is used up, one more call ends a shift state.
    std::size_t done =
        left > 0 ? iconv(cd, &in, &left, &to, &room) : iconv(cd, nullptr, nullptr, &to, &room);
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) return errno;
    // A character replaced by the converter's own choice is not the name.
    if (done != static_cast<std::size_t>(-1) && done > 0) return EILSEQ;
    out->append(piece, static_cast<std::size_t>(to - piece));
    flushed = left == 0 && done != static_cast<std::size_t>(-1);
  }
  return 0;
}

} // namespace

int open_charset(const char* name, Charset* charset) {
  iconv_t to_utf8 = iconv_open("UTF-8", name);
  if (not_opened(to_utf8)) return errno;
  iconv_t from_utf8 = iconv_open(name, "UTF-8");
  if (not_opened(from_utf8)) {
    int error = errno;
    iconv_close(to_utf8);
    return error;
  }
  charset->to_utf8 = to_utf8;
  charset->from_utf8 = from_utf8;
  return 0;
}

void close_charset(Charset& charset) {
  if (charset.to_utf8 != nullptr) iconv_close(descriptor(charset.to_utf8));
  if (charset.from_utf8 != nullptr) iconv_close(descriptor(charset.from_utf8));
  charset = {};
}

int charset_to_utf8(const Charset& charset, const char* bytes, std::size_t length,
                    std::string* out) {
  return convert(charset.to_utf8, bytes, length, out);
}

int charset_from_utf8(const Charset& charset, const char* bytes, std::size_t length,
                      std::string* out) {
  return convert(charset.from_utf8, bytes, length, out);
}

void use_utf8_names() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

} // namespace qdv::platform
