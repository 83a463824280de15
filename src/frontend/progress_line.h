#pragma once

// The text of the progress line qdv shows on a terminal during a long run.

#include <cstddef>
#include <cstdint>
#include <string>

struct ProgressFigures {
  std::uint64_t members_done = 0;
  std::uint64_t members_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  double seconds = 0; // since the run began
};

// "1.5 KiB", "301 MiB": binary units, one decimal below 10, rounded down.
std::string byte_size_text(std::uint64_t bytes);

// "3 s", "12 min", "2 h": rounded up.
std::string time_left_text(double seconds);

// "qdv: 1234/20000 members, 301 MiB/1.2 GiB, 287 MiB/s, 3 s left", with the
// parts from the end left off until it is at most `width` characters, and
// cut there when the members alone are wider.
std::string progress_line(const ProgressFigures& figures, std::size_t width);
