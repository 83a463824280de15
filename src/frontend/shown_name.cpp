#include "frontend/shown_name.h"

namespace qdv {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many bytes from `bytes[i]` a terminal takes as one thing, and whether
// it would obey them. C0 controls and DEL are commands in every set; so are
// the C1 controls, written as U+0080-U+009F in UTF-8 or as the bytes
// 0x80-0x9F in a single-byte set. A byte 0x80-0x9F inside a whole UTF-8
// character is part of a letter and passes.
struct Piece {
  std::size_t length = 1;
  bool control = false;
};

Piece piece_at(const unsigned char* bytes, std::size_t length, std::size_t i) {
  unsigned char lead = bytes[i];
  if (lead < 0x80) return {1, lead < 0x20 || lead == 0x7F};
  std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 1;
  bool whole = size > 1 && length - i >= size;
  for (std::size_t k = 1; whole && k < size; ++k)
    whole = is_continuation(bytes[i + k]);
  if (!whole) return {1, lead <= 0x9F};
  return {size, lead == 0xC2 && bytes[i + 1] <= 0x9F};
}

} // namespace

bool has_control_byte(const void* name, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length;) {
    Piece piece = piece_at(bytes, length, i);
    if (piece.control) return true;
    i += piece.length;
  }
  return false;
}

void append_shown_name(std::string& out, const void* name, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length;) {
    Piece piece = piece_at(bytes, length, i);
    for (std::size_t k = 0; k < piece.length; ++k) {
      unsigned char byte = bytes[i + k];
      if (!piece.control) {
        out += static_cast<char>(byte);
        continue;
      }
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
    i += piece.length;
  }
}

} // namespace qdv
