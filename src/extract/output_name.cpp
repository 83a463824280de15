#include "qdv/output_name.h"

#include "qdv/host_types.h"

namespace qdv {

bool host_refuses_file_name(const std::string& name) {
  if (host_is_windows) return windows_refuses_file_name(name);
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
}

// `A\B` and `A_B` both come out as `A_B`. On false, output_name already holds the refused name.
bool flatten_entry_name(const unsigned char* stored_name, std::size_t length,
                        std::string& output_name) {
  // A plain loop over the bytes, which the compiler can widen; the string's
  // memory is reused from name to name.
  output_name.resize(length);
  char* out = output_name.data();
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char byte = stored_name[i];
    out[i] = byte == '\\' || byte == '/' ? '_' : static_cast<char>(byte);
  }
  return !host_refuses_file_name(output_name);
}

TreePath split_tree_name(const unsigned char* stored_name, std::size_t length) {
  TreePath path;
  std::string name(reinterpret_cast<const char*>(stored_name), length);
  if (name.empty()) return path;
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (separator(name[0])) {
    path.verdict = TreeVerdict::LeadingSeparator;
    return path;
  }
  bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (name.size() >= 2 && letter && name[1] == ':') {
    path.verdict = TreeVerdict::Drive;
    return path;
  }
  // Starting from one part, n separators give n + 1 parts, so `A\` ends in an empty part 1, a
  // BadLevel below.
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (separator(c)) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // Tested before the host's own rules, so that these parts get one verdict on every host.
    if (part.empty() || part == "." || part == "..") {
      path.verdict = TreeVerdict::BadLevel;
      path.bad_level = i;
      return path;
    }
    if (host_refuses_file_name(part)) {
      path.verdict = TreeVerdict::RefusedByHost;
      path.bad_level = i;
      return path;
    }
  }
  path.file = parts.back();
  parts.pop_back();
  path.levels = std::move(parts);
  path.verdict = TreeVerdict::Safe;
  return path;
}

} // namespace qdv
