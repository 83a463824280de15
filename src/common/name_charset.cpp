#include "qdv/name_charset.h"

#include <algorithm>

#include "platform/host.h"

namespace qdv {
namespace {

// A set's name is printable ASCII and begins with a letter or a digit.
// iconv takes a name it does not know (a byte 0xFF, a lone space,
// "//TRANSLIT") for the locale's own set, which is no set the user named.
bool is_charset_name(const std::string& name) {
  auto alphanumeric = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  return !name.empty() && alphanumeric(name.front()) &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// A name cut at a zero byte would be another name, so a conversion that
// makes one (UTF-16 of ASCII, or UTF-7's +AAA-) is refused.
NameConversion without_zero_byte(int error, const std::string& out) {
  if (error != 0) return NameConversion::NotInCharset;
  return out.find('\0') == std::string::npos ? NameConversion::Converted : NameConversion::ZeroByte;
}

} // namespace

struct NameCharset::Conversions {
  platform::Charset charset;
  ~Conversions() { platform::close_charset(charset); }
};

// Defined here because Conversions is complete only in this file, and destroying it needs the full
// type.
NameCharset::NameCharset() = default;
NameCharset::~NameCharset() = default;

CharsetOpen NameCharset::open(const std::string& charset) {
  auto conversions = std::make_unique<Conversions>();
  if (!is_charset_name(charset) ||
      platform::open_charset(charset.c_str(), &conversions->charset) != 0) {
    return CharsetOpen::Unknown;
  }
  conversions_ = std::move(conversions);
  name_ = charset;
  return CharsetOpen::Opened;
}

NameConversion NameCharset::to_display(const unsigned char* stored, std::size_t length,
                                       std::string& out) const {
  const char* bytes = reinterpret_cast<const char*>(stored);
  if (!converts()) {
    out.assign(bytes, length);
    return NameConversion::Converted;
  }
  return without_zero_byte(platform::charset_to_utf8(conversions_->charset, bytes, length, &out),
                           out);
}

NameConversion NameCharset::to_stored(std::string_view display, std::string& out) const {
  if (!converts()) {
    out.assign(display);
    return NameConversion::Converted;
  }
  return without_zero_byte(
      platform::charset_from_utf8(conversions_->charset, display.data(), display.size(), &out),
      out);
}

} // namespace qdv
