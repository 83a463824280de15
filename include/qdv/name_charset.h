#pragma once

// Stored names in the character set they were written in (a game's code
// page: CP1252, CP437), shown and given as UTF-8. Without a set, names are
// their bytes both ways.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qdv {

enum class CharsetOpen { Opened, Unknown };

enum class NameConversion {
  Converted,
  NotInCharset, // bytes the set cannot decode, or text it cannot hold
  ZeroByte,     // converted, it holds a zero byte, which no name may (UTF-16)
};

class NameCharset {
public:
  NameCharset();
  NameCharset(const NameCharset&) = delete;
  NameCharset& operator=(const NameCharset&) = delete;
  ~NameCharset();

  // Opens the conversions for `charset` as the host names it (any name
  // iconv knows; on Windows a code page: CP1252, 1252, WINDOWS-1252, ...).
  // A name that is not printable ASCII beginning with a letter or a digit
  // is unknown: iconv would take one it does not know for the locale's
  // own set.
  CharsetOpen open(const std::string& charset);

  // Whether names are converted at all.
  bool converts() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

  // The stored name as UTF-8; without a set, its bytes.
  NameConversion to_display(const unsigned char* stored, std::size_t length,
                            std::string& out) const;
  // The bytes to store for UTF-8 `display`; without a set, its bytes.
  NameConversion to_stored(std::string_view display, std::string& out) const;

private:
  struct Conversions; // the host's, kept out of the installed headers
  std::string name_;
  std::unique_ptr<Conversions> conversions_;
};

} // namespace qdv
