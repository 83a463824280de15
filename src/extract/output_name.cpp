#include "qdv/output_name.h"

#include "qdv/file.h"

namespace qdv {

bool flatten_entry_name(const unsigned char* stored_name, std::size_t length,
                        std::string& output_name) {
  output_name.assign(reinterpret_cast<const char*>(stored_name), length);
  for (char& byte : output_name) {
    if (byte == '\\' || byte == '/') byte = '_';
  }
  return !platform::host_refuses_file_name(output_name);
}

} // namespace qdv
