/*
 * Gathers output in a fixed buffer and hands it to the host when it fills, when a line ends and
 * each line is to go out, or when flush() is called. Names to be shown safely are escaped first,
 * then take the same path as other bytes. The first failed write is remembered: later bytes are
 * still accepted but dropped, so a caller learns of it only from flush() or failed().
 */
#include "frontend/output_buffer.h"

#include <cstring>
#include <string>

#include "frontend/shown_name.h"

namespace qdv {

OutputBuffer::OutputBuffer(File target, bool each_line, bool text_lines, bool show_names)
    : target_(target), each_line_(each_line), text_lines_(text_lines), show_names_(show_names) {}

OutputBuffer OutputBuffer::for_standard_output() {
  File out = platform::standard_output();
  bool terminal = platform::is_terminal(out);
  // Built in place by the return, as the class cannot be copied.
  return OutputBuffer(out, terminal, host_is_windows, terminal);
}

void OutputBuffer::write_shown(const void* bytes, std::size_t length) {
  if (!has_control_byte(bytes, length)) {
    write(bytes, length);
    return;
  }
  std::string shown;
  append_shown_name(shown, bytes, length);
  write(shown.data(), shown.size());
}

void OutputBuffer::write(const char* text) { write(text, std::strlen(text)); }

void OutputBuffer::line(const char* prefix, const void* text, std::size_t length) {
  write(prefix, std::strlen(prefix));
  write(text, length);
  end_line();
}

void OutputBuffer::write_through(const void* bytes, std::size_t length) {
  const auto* from = static_cast<const unsigned char*>(bytes);
  if (text_lines_) {
    append_translated(from, length);
    return;
  }
  // Blocks are filled to the brim, so that every write is the whole buffer.
  while (length > 0) {
    std::size_t part = capacity - used_ < length ? capacity - used_ : length;
    std::memcpy(bytes_ + used_, from, part);
    used_ += part;
    from += part;
    length -= part;
    if (used_ == capacity) flush();
  }
}

void OutputBuffer::append_translated(const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // A newline takes two bytes, so room for two is made before each byte.
    if (capacity - used_ < 2) flush();
    if (bytes[i] == '\n') bytes_[used_++] = '\r';
    bytes_[used_++] = bytes[i];
  }
}

bool OutputBuffer::flush() {
  if (used_ > 0 && !failed_) {
    error_code_ = platform::write_output(target_, bytes_, used_);
    failed_ = error_code_ != 0;
  }
  // Emptied after a failure too: the loops above count on flush() to make room.
  used_ = 0;
  return !failed_;
}

} // namespace qdv
