#include "json_name.h"

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8_sequence(const unsigned char* bytes, std::size_t at, std::size_t length) {
  unsigned char lead = bytes[at];
  std::size_t size = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
  // The length is checked before any continuation byte is read, so a sequence cut off by the end
  // of the name gives 0.
  if (size == 0 || at + size > length) return 0;
  std::uint32_t code = size == 1   ? lead
                       : size == 2 ? lead & 0x1F
                       : size == 3 ? lead & 0x0F
                                   : lead & 0x07;
  for (std::size_t i = 1; i < size; ++i) {
    if ((bytes[at + i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (bytes[at + i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused.
  if (code < smallest[size] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return size;
}

} // namespace

namespace {

// The text as a JSON string's contents; false when a byte was of no valid
// sequence and went in as U+FFFD.
bool append_json_escaped(std::string& out, const unsigned char* name, std::size_t length) {
  static const char hex[] = "0123456789abcdef";
  bool lossless = true;
  for (std::size_t at = 0; at < length;) {
    std::size_t size = utf8_sequence(name, at, length);
    if (size == 0) {
      out += "\xEF\xBF\xBD";
      lossless = false;
      ++at;
      continue;
    }
    unsigned char byte = name[at];
    // Controls, DEL and the C1 controls (U+0080-U+009F) as escapes, which
    // decode to the same text and command no terminal the line reaches.
    unsigned control = size == 1 && (byte < 0x20 || byte == 0x7F)          ? byte
                       : size == 2 && byte == 0xC2 && name[at + 1] <= 0x9F ? name[at + 1]
                                                                           : 0x100;
    if (size == 1 && (byte == '"' || byte == '\\')) {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (control != 0x100) {
      out += "\\u00";
      out += hex[control >> 4];
      out += hex[control & 0xF];
    } else {
      out.append(reinterpret_cast<const char*>(name + at), size);
    }
    at += size;
  }
  return lossless;
}

} // namespace

void append_json_name(std::string& out, const unsigned char* name, std::size_t length) {
  static const char hex[] = "0123456789abcdef";
  out += "\"name\":\"";
  bool lossless = append_json_escaped(out, name, length);
  out += '"';
  if (lossless) return;
  out += ",\"name_hex\":\"";
  for (std::size_t i = 0; i < length; ++i) {
    out += hex[name[i] >> 4];
    out += hex[name[i] & 0xF];
  }
  out += '"';
}

void append_json_text(std::string& out, const char* key, const unsigned char* text,
                      std::size_t length) {
  out += '"';
  out += key;
  out += "\":\"";
  append_json_escaped(out, text, length);
  out += '"';
}
