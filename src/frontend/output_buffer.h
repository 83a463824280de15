#pragma once

#include <cstddef>
#include <cstring>

#include "platform/host.h"

namespace qdv {

// Standard output through one buffer, handed to the host's own write call in
// large blocks: a million names through one call each cost more than reading
// the table does, a failed write shows at once, and what is held can still
// be handed on when a run is cut short. An interrupt does not cut a block
// short (a second one does), so that an interrupted run leaves whole lines.
class OutputBuffer {
public:
  // `each_line`: pass every line on as it ends (a terminal). `text_lines`:
  // every newline goes out as CR LF, as a Windows text stream writes it.
  // `show_names`: stored names are shown with their control bytes escaped
  // (a terminal, which would obey them).
  OutputBuffer(File target, bool each_line, bool text_lines, bool show_names = false);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Standard output as the host has it: line by line and names shown safely
  // on a terminal, text lines on Windows.
  static OutputBuffer for_standard_output();

  // A stored name: as its bytes, or on a terminal with its control bytes
  // escaped, so that a name can never command the user's terminal.
  void name(const void* bytes, std::size_t length) {
    if (!show_names_) {
      write(bytes, length);
      return;
    }
    write_shown(bytes, length);
  }
  // A stored name, then a newline: a listing's line.
  void name_line(const void* bytes, std::size_t length) {
    name(bytes, length);
    end_line();
  }

  // `length` bytes as they are (newlines translated for a text stream).
  // Inline for the common case, bytes that fit what is left: one copy and no
  // call, a listing's million names among them. The buffer is never left
  // full here, so blocks still go out whole.
  void write(const void* bytes, std::size_t length) {
    if (!text_lines_ && length < capacity - used_) {
      // An empty name may come with no bytes at all, which memcpy must not see.
      if (length != 0) std::memcpy(bytes_ + used_, bytes, length);
      used_ += length;
      return;
    }
    write_through(bytes, length);
  }
  void write(const char* text);
  // `length` bytes of `text` as they are, then a newline.
  void line(const void* text, std::size_t length) {
    write(text, length);
    end_line();
  }
  // `prefix`, then `length` bytes of `text`, then a newline. Stored names
  // need not end in a zero byte, so they are passed by length.
  void line(const char* prefix, const void* text, std::size_t length);

  // Hands on what is held; false once any write has failed.
  bool flush();
  // Whether a write has failed; what comes after one is dropped.
  bool failed() const { return failed_; }
  // The host's error code of the failed write.
  int error_code() const { return error_code_; }
  // Whether the write failed because nobody reads the output any more.
  bool reader_went_away() const { return failed_ && platform::reader_went_away(error_code_); }

private:
  // write() when the bytes need translating or do not fit what is left.
  void write_through(const void* bytes, std::size_t length);
  void write_shown(const void* bytes, std::size_t length);
  void append_translated(const unsigned char* bytes, std::size_t length);
  void end_line() {
    write("\n", 1);
    if (each_line_) flush();
  }

  static constexpr std::size_t capacity = 64 * 1024;
  File target_;
  bool each_line_;
  bool text_lines_;
  bool show_names_;
  bool failed_ = false;
  int error_code_ = 0;
  std::size_t used_ = 0;
  unsigned char bytes_[capacity];
};

} // namespace qdv
