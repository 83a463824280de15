#include "frontend/diagnostics.h"

#include <cstdio>

#include "frontend/progress.h"
#include "frontend/shown_name.h"
#include "platform/host.h"

void complain(const std::string& reason) {
  erase_progress_line();
  std::fprintf(stderr, "qdv: %s\n", reason.c_str());
}

void complain(const char* archive, const std::string& reason) {
  erase_progress_line();
  std::fprintf(stderr, "qdv: %s: %s\n", archive, reason.c_str());
}

void complain(const char* archive, const unsigned char* name, std::size_t length,
              const std::string& reason) {
  erase_progress_line();
  std::fprintf(stderr, "qdv: %s: ", archive);
  // A terminal would obey the control bytes of a stranger's name.
  static const bool terminal = qdv::platform::is_terminal(qdv::platform::standard_error());
  if (terminal && qdv::has_control_byte(name, length)) {
    std::string shown;
    qdv::append_shown_name(shown, name, length);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
  } else {
    std::fwrite(name, 1, length, stderr);
  }
  std::fprintf(stderr, ": %s\n", reason.c_str());
}

bool flush_or_complain(qdv::OutputBuffer& out) {
  if (out.flush()) return true;
  // A reader that has gone (`qdv list | head`) wants no word about it.
  if (!out.reader_went_away()) {
    complain("standard output: " + qdv::describe_host_error(out.error_code()));
  }
  return false;
}
