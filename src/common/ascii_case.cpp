#include "qdv/ascii_case.h"

namespace qdv {

unsigned char fold_ascii_case(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 32) : byte;
}

} // namespace qdv
