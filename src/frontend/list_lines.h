#pragma once

// The lines of a list the user gives (the names of -T, the globs of
// --exclude-from, the manifest of sum -c), read as they come: a line at a
// time, each of at most longest_list_line bytes, so that no list, not even
// a device or a pipe that never ends, takes more memory than a line, and an
// interrupt stops the reading at once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "qdv/host_types.h"

// A stored name is at most 255 bytes; as UTF-8 from a code page at most
// three times that, and a glob or a manifest line with its digest and
// escapes not much more. A longer line is no list's: a binary file, a
// device.
inline constexpr std::size_t longest_list_line = 4096;

class ListLines {
public:
  // LIST, "-" for standard input, whose lines end in `separator`.
  explicit ListLines(std::string list, char separator = '\n');
  ~ListLines();
  ListLines(const ListLines&) = delete;
  ListLines& operator=(const ListLines&) = delete;

  // False, said, when the list cannot be opened.
  bool open();
  // The next line, without its separator; a last line without one is a
  // line too. False at the end of the list, and, said, at a line too long
  // or a failed read; false at once when an interrupt has arrived.
  bool next(std::string& line);
  // Whether next() came to the end of the list, not to trouble.
  bool ended() const { return state_ == State::Ended; }

  // "LIST:LINE" for the line next() gave last, as messages name it.
  std::string place() const;

private:
  enum class State { Reading, Ended, Stopped };
  bool fill();

  std::string list_;
  char separator_;
  qdv::File file_;
  bool opened_ = false;
  State state_ = State::Reading;
  std::uint64_t line_number_ = 0;
  std::size_t start_ = 0; // the unread bytes of buffer_
  std::size_t end_ = 0;
  char buffer_[16 * 1024];
};
