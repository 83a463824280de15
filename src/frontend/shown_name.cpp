#include "frontend/shown_name.h"

namespace qdv {
namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

} // namespace

bool has_control_byte(const void* name, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length; ++i) {
    if (is_control(bytes[i])) return true;
  }
  return false;
}

void append_shown_name(std::string& out, const void* name, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = bytes[i];
    if (!is_control(byte)) {
      out += static_cast<char>(byte);
      continue;
    }
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  }
}

} // namespace qdv
