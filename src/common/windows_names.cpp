#include <cstring>

#include "qdv/ascii_case.h"
#include "qdv/output_name.h"

namespace qdv {

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 name devices in
// every directory, whatever follows a dot and whatever spaces trail (the
// console's two and the 0s on the newer systems, refused on all). The digit
// may also be a superscript 1, 2 or 3, as one byte of the ANSI code page or
// in UTF-8.
static bool names_a_device(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  std::string word = fold_ascii_case(base);
  if (word == "con" || word == "prn" || word == "aux" || word == "nul" || word == "conin$" ||
      word == "conout$") {
    return true;
  }
  if (word.size() < 4 || (word.compare(0, 3, "com") != 0 && word.compare(0, 3, "lpt") != 0)) {
    return false;
  }
  std::string digit = word.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xB9" ||
         digit == "\xB2" || digit == "\xB3" || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

bool windows_refuses_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return true;
  // Windows silently drops a trailing dot or space, so the file would get
  // another name than the one announced.
  if (name.back() == '.' || name.back() == ' ') return true;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // A colon makes a drive prefix or an alternate data stream; the rest are
    // wildcards, redirections or separators to the host.
    if (byte < 32 || std::strchr("<>:\"|?*/\\", byte) != nullptr) return true;
  }
  return names_a_device(name);
}

} // namespace qdv
