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

// One call of iconv into `out` through a piece of buffer, as often as the
// piece fills; with no input, it ends a shift state.
int convert_piece(iconv_t cd, char** in, std::size_t* left, std::string* out) {
  char piece[1024];
  while (true) {
    char* to = piece;
    std::size_t room = sizeof piece;
    std::size_t done = iconv(cd, in, left, &to, &room);
    out->append(piece, static_cast<std::size_t>(to - piece));
    if (done != static_cast<std::size_t>(-1)) {
      // A character replaced by the converter's own choice is not the name.
      return done == 0 ? 0 : EILSEQ;
    }
    if (errno != E2BIG) return errno;
  }
}

int convert(void* handle, const char* bytes, std::size_t length, std::string* out) {
  iconv_t cd = descriptor(handle);
  iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
  out->clear();
  char* in = const_cast<char*>(bytes); // iconv's type; it never writes there
  std::size_t left = length;
  if (int error = convert_piece(cd, &in, &left, out)) return error;
  return convert_piece(cd, nullptr, nullptr, out);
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

std::string names_encoding() { return {}; }

// The shell has split the words and expanded the patterns already.
std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool asks_for_help(std::string_view) { return false; }

} // namespace qdv::platform
