#include "frontend/list_lines.h"

#include <cstring>
#include <utility>

#include "frontend/diagnostics.h"
#include "platform/host.h"

namespace platform = qdv::platform;

ListLines::ListLines(std::string list, char separator)
    : list_(std::move(list)), separator_(separator) {}

ListLines::~ListLines() {
  if (opened_ && list_ != "-") platform::close_file(file_);
}

bool ListLines::open() {
  if (list_ == "-") {
    file_ = platform::standard_input();
  } else if (int error = platform::open_sequential(list_.c_str(), &file_)) {
    complain(list_.c_str(), qdv::describe_host_error(error));
    return false;
  }
  opened_ = true;
  return true;
}

std::string ListLines::place() const {
  return (list_ == "-" ? "standard input" : list_) + ":" + std::to_string(line_number_);
}

// More of the list into the buffer; false at its end, or, said, at trouble.
bool ListLines::fill() {
  int error = 0;
  std::int64_t got = platform::read_next(file_, buffer_, sizeof buffer_, &error);
  // Checked after every read, however fast the list comes (/dev/zero): the
  // handler only notes the signal.
  if (platform::interrupt_requested()) {
    state_ = State::Stopped;
    return false;
  }
  if (got < 0) {
    complain(place().c_str(), "cannot read: " + qdv::describe_host_error(error));
    state_ = State::Stopped;
    return false;
  }
  start_ = 0;
  end_ = static_cast<std::size_t>(got);
  if (got == 0) state_ = State::Ended;
  return got > 0;
}

bool ListLines::next(std::string& line) {
  if (state_ != State::Reading || platform::interrupt_requested()) return false;
  line.clear();
  ++line_number_;
  bool any = false; // a byte of this line, or its separator
  while (true) {
    if (start_ == end_ && !fill()) {
      // A last line with no separator is still a line.
      return state_ == State::Ended && any;
    }
    any = true;
    const char* from = buffer_ + start_;
    const auto* found = static_cast<const char*>(std::memchr(from, separator_, end_ - start_));
    std::size_t part = found == nullptr ? end_ - start_ : static_cast<std::size_t>(found - from);
    if (line.size() + part > longest_list_line) {
      complain(place().c_str(),
               "line too long: more than " + std::to_string(longest_list_line) + " bytes");
      state_ = State::Stopped;
      return false;
    }
    line.append(from, part);
    start_ += part;
    if (found != nullptr) {
      ++start_;
      return true;
    }
  }
}
