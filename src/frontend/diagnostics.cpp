#include "frontend/diagnostics.h"

#include "frontend/progress.h"
#include "frontend/shown_name.h"
#include "platform/host.h"

namespace {

// A message quotes the user's own words (patterns, paths, charset names,
// commands) and names met in archives and directories, any of which may
// carry a control the terminal would obey: there every control is shown
// escaped, as names are; elsewhere every byte goes as it is.
void say(const std::string& text) {
  erase_progress_line();
  static const bool terminal = qdv::platform::is_terminal(qdv::platform::standard_error());
  std::string line = "qdv: ";
  if (terminal && qdv::has_control_byte(text.data(), text.size())) {
    qdv::append_shown_name(line, text.data(), text.size());
  } else {
    line += text;
  }
  line += '\n';
  // Out at once, also where the C runtime keeps what it is given for
  // standard error (Windows, on a pipe): a message may come before a long
  // wait.
  qdv::platform::write_standard_error(line.data(), line.size());
}

bool warnings_hidden = false;

} // namespace

void complain(const std::string& reason) { say(reason); }

void complain(const char* archive, const std::string& reason) {
  say(std::string(archive) + ": " + reason);
}

void complain(const char* archive, const unsigned char* name, std::size_t length,
              const std::string& reason) {
  std::string text = std::string(archive) + ": ";
  text.append(reinterpret_cast<const char*>(name), length);
  say(text + ": " + reason);
}

void hide_warnings() { warnings_hidden = true; }

void warn(const std::string& reason) {
  if (!warnings_hidden) complain(reason);
}

void warn(const char* archive, const std::string& reason) {
  if (!warnings_hidden) complain(archive, reason);
}

void warn(const char* archive, const unsigned char* name, std::size_t length,
          const std::string& reason) {
  if (!warnings_hidden) complain(archive, name, length, reason);
}

bool flush_or_complain(qdv::OutputBuffer& out) {
  if (out.flush()) return true;
  // A reader that has gone (`qdv list | head`) wants no word about it.
  if (!out.reader_went_away()) {
    complain("standard output: " + qdv::describe_host_error(out.error_code()));
  }
  return false;
}
