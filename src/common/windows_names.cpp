#include "qdv/ascii_case.h"
#include "qdv/output_name.h"

namespace qdv {

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 name devices in
// every directory, whatever follows a dot and whatever spaces trail (the
// console's two and the 0s on the newer systems, refused on all). The digit
// may also be a superscript 1, 2 or 3, as one byte of the ANSI code page or
// in UTF-8.
static bool names_a_device(const std::string& name) {
  std::size_t base = name.find('.');
  if (base == std::string::npos) base = name.size();
  while (base > 0 && name[base - 1] == ' ')
    --base;
  // Three letters and a digit of one or two bytes, or the console's seven:
  // no other name needs a closer look.
  if (base < 3 || base > 7) return false;
  // Nor does one that starts with a letter none of the names starts with.
  switch (fold_ascii_case(static_cast<unsigned char>(name[0]))) {
    case 'a':
    case 'c':
    case 'l':
    case 'n':
    case 'p':
      break;
    default:
      return false;
  }
  std::string word = fold_ascii_case(std::string_view(name).substr(0, base));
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

// The bytes a file name may not hold on Windows besides those below 32: a
// colon makes a drive prefix or an alternate data stream; the rest are
// wildcards, redirections or separators to the host.
static bool refused_byte(unsigned char byte) {
  switch (byte) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case '/':
    case '\\':
      return true;
    default:
      return byte < 32;
  }
}

bool windows_refuses_file_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return true;
  // Windows silently drops a trailing dot or space, so the file would get
  // another name than the one announced.
  if (name.back() == '.' || name.back() == ' ') return true;
  for (char c : name) {
    if (refused_byte(static_cast<unsigned char>(c))) return true;
  }
  return names_a_device(name);
}

} // namespace qdv
