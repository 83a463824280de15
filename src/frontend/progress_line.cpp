#include "frontend/progress_line.h"

#include <cmath>
#include <vector>

std::string byte_size_text(std::uint64_t bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  unsigned unit = 0;
  while (unit + 1 < std::size(units) && (bytes >> (10 * (unit + 1))) != 0)
    ++unit;
  unsigned shift = 10 * unit;
  std::uint64_t whole = bytes >> shift;
  std::string text = std::to_string(whole);
  if (unit != 0 && whole < 10) {
    // The remainder is below 2^60, so ten times it still fits.
    std::uint64_t below = bytes & ((std::uint64_t{1} << shift) - 1);
    text += '.';
    text += std::to_string((below * 10) >> shift);
  }
  text += ' ';
  text += units[unit];
  return text;
}

std::string time_left_text(double seconds) {
  auto whole = static_cast<std::uint64_t>(std::ceil(seconds > 0 ? seconds : 0));
  if (whole < 100) return std::to_string(whole) + " s";
  std::uint64_t minutes = (whole + 59) / 60;
  if (minutes < 100) return std::to_string(minutes) + " min";
  return std::to_string((minutes + 59) / 60) + " h";
}

namespace {

// Seconds until the rest is done at the rate so far, or a negative number
// when nothing done yet tells. How far the run is counts the members as
// well as the bytes, alike: the members of a run take time of their own
// (opening, naming, a table entry), so one whose last members are many
// small ones is not nearly done when its bytes are.
double seconds_left(const ProgressFigures& f) {
  double measures = 0;
  double done = 0;
  auto count = [&](std::uint64_t part, std::uint64_t total) {
    if (total == 0) return;
    measures += 1;
    done += part >= total ? 1.0 : static_cast<double>(part) / static_cast<double>(total);
  };
  count(f.bytes_done, f.bytes_total);
  count(f.members_done, f.members_total);
  if (done <= 0) return -1;
  double fraction = done / measures;
  return f.seconds * (1 - fraction) / fraction;
}

} // namespace

std::string progress_line(const ProgressFigures& f, std::size_t width) {
  std::vector<std::string> parts;
  std::string members = "qdv: ";
  members += std::to_string(f.members_done);
  members += '/';
  members += std::to_string(f.members_total);
  members += " members";
  parts.push_back(members);
  std::string bytes = byte_size_text(f.bytes_done);
  bytes += "/";
  bytes += byte_size_text(f.bytes_total);
  parts.push_back(bytes);
  if (f.seconds > 0) {
    std::string rate =
        byte_size_text(static_cast<std::uint64_t>(static_cast<double>(f.bytes_done) / f.seconds));
    rate += "/s";
    parts.push_back(rate);
  }
  if (double left = seconds_left(f); left >= 0)
    parts.push_back(time_left_text(left).append(" left"));

  std::size_t kept = parts.size();
  std::size_t length = 0;
  for (const std::string& part : parts)
    length += part.size();
  length += 2 * (kept - 1);
  while (kept > 1 && length > width) {
    --kept;
    length -= parts[kept].size() + 2;
  }
  std::string line = parts[0];
  for (std::size_t i = 1; i < kept; ++i) {
    line += ", ";
    line += parts[i];
  }
  if (line.size() > width) line.resize(width);
  return line;
}
