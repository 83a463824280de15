/*
 * Folds ASCII capitals to small letters, independent of the locale.
 */
#include "qdv/ascii_case.h"

namespace qdv {

unsigned char fold_ascii_case(unsigned char byte) {
  // 'A' (65) becomes 'a' (97); bytes above 127 stay unchanged.
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + 32) : byte;
}

std::string fold_ascii_case(std::string_view text) {
  std::string folded(text);
  for (char& byte : folded)
    byte = static_cast<char>(fold_ascii_case(static_cast<unsigned char>(byte)));
  return folded;
}

} // namespace qdv
