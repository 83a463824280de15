/*
 * Converts names between a chosen charset and UTF-8 through the host's converter. open() picks the
 * charset; while converts() is false, both directions copy the bytes as they are.
 */
#include "qdv/name_charset.h"

#include "platform/host.h"

namespace qdv {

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
  if (charset.empty() || platform::open_charset(charset.c_str(), &conversions->charset) != 0) {
    return CharsetOpen::Unknown;
  }
  // Members change only after the host has accepted the charset, so a failed open() keeps the
  // earlier one.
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
  // Any nonzero result from the host becomes NotInCharset, whatever its cause.
  return platform::charset_to_utf8(conversions_->charset, bytes, length, &out) == 0
             ? NameConversion::Converted
             : NameConversion::NotInCharset;
}

NameConversion NameCharset::to_stored(std::string_view display, std::string& out) const {
  if (!converts()) {
    out.assign(display);
    return NameConversion::Converted;
  }
  return platform::charset_from_utf8(conversions_->charset, display.data(), display.size(), &out) ==
                 0
             ? NameConversion::Converted
             : NameConversion::NotInCharset;
}

} // namespace qdv
