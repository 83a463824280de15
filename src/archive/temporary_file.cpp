#include "qdv/temporary_file.h"

#include "platform/host.h"

namespace qdv {

TemporaryFile create_temporary_beside(const std::string& target) {
  std::size_t slash = target.find_last_of(host_is_windows ? "\\/" : "/");
  std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The process number and a count make the name; one taken meanwhile by
  // another program only costs another try.
  static unsigned serial = 0;
  TemporaryFile temporary;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary.path = directory + "." + base + "." + std::to_string(platform::process_id()) + "-" +
                     std::to_string(serial++);
    platform::NewFile made =
        platform::create_new_file(platform::current_directory(), temporary.path.c_str(), 0666);
    temporary.host_error = made.error;
    if (made.error == 0) {
      temporary.file = made.file;
      return temporary;
    }
    if (!made.exists) break;
  }
  return temporary;
}

} // namespace qdv
