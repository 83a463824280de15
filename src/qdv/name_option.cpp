/*
 * Reports a charset that fails to open here, so callers need only return their failure status.
 */
#include "name_option.h"

#include "frontend/diagnostics.h"

bool open_names_or_complain(const std::string& charset, qdv::NameCharset& names) {
  // With an empty charset `names` is never opened and stays as passed.
  if (charset.empty() || names.open(charset) == qdv::CharsetOpen::Opened) return true;
  complain(charset.c_str(), "unknown charset");
  return false;
}

std::string shown_name(const qdv::NameCharset& names, const std::string& stored) {
  std::string shown;
  if (names.to_display(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(),
                       shown) != qdv::NameConversion::Converted) {
    return stored;
  }
  return shown;
}
