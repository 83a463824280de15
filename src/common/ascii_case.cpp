/*
 * Applies the one-byte fold across whole strings, either storing the result or comparing two
 * strings without building folded copies.
 */
#include "qdv/ascii_case.h"

namespace qdv {

std::string fold_ascii_case(std::string_view text) {
  std::string folded;
  fold_ascii_case(text, folded);
  return folded;
}

void fold_ascii_case(std::string_view text, std::string& folded) {
  // The loop assigns by index, so the size must be set first.
  folded.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    folded[i] = static_cast<char>(fold_ascii_case(static_cast<unsigned char>(text[i])));
}

bool same_folded(std::string_view a, std::string_view b) {
  // Folding keeps the length, and the loop below indexes `b` by `a`'s size.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii_case(static_cast<unsigned char>(a[i])) !=
        fold_ascii_case(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

} // namespace qdv
