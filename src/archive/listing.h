#pragma once

#include <cstddef>

// Collects the lines of a listing and hands them to standard output in large
// blocks: a million names through one stream call each cost more than
// reading the table does.
class ListingOutput {
public:
  ListingOutput() = default;
  ListingOutput(const ListingOutput&) = delete;
  ListingOutput& operator=(const ListingOutput&) = delete;
  ~ListingOutput() { flush(); }

  void add_line(const unsigned char* name, std::size_t length);
  // Passes on what has been collected; call before any other output.
  void flush();

private:
  // The size of standard output's buffer (see the platform's set-up).
  static constexpr std::size_t capacity = 64 * 1024;
  char lines_[capacity];
  std::size_t used_ = 0;
};
