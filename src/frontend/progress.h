#pragma once

// The progress line of a long extract or create on a terminal: members and
// bytes done of the total, the rate and the time left, on standard error,
// shown once the run has taken a second, redrawn at most four times a
// second and erased at the end. No stored name ever appears in it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

// What a run does in all.
struct ProgressTotals {
  std::uint64_t members = 0;
  std::uint64_t bytes = 0;
};

class ProgressMeter {
public:
  // Shows nothing at all unless `enabled`.
  ProgressMeter(ProgressTotals totals, bool enabled);
  // The totals counted only when the line is first drawn, so that a run too
  // short for the line never pays for counting them.
  ProgressMeter(std::function<ProgressTotals()> count, bool enabled);
  ~ProgressMeter() { finish(); }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Members done since the last call, with their bytes. The clock is read
  // only every so many members or bytes, so that a member costs two
  // additions and a comparison.
  void advance(std::uint64_t members, std::uint64_t bytes) {
    members_done_ += members;
    bytes_done_ += bytes;
    if (members_done_ >= look_at_members_ || bytes_done_ >= look_at_bytes_) look_at_clock();
  }

  // Erases the line, for good; before the run's last words.
  void finish();

  // Erases the line until the next redraw, so that a message has a line of
  // its own. After an interrupt, two columns more: where the terminal echoed
  // the ^C of the key that sent it.
  void erase();

private:
  void look_at_clock();
  void draw(double seconds);

  ProgressTotals totals_;
  std::function<ProgressTotals()> count_; // until the totals are counted
  std::uint64_t members_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  // Never reached when the meter is off.
  std::uint64_t look_at_members_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t look_at_bytes_ = std::numeric_limits<std::uint64_t>::max();
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_;
  bool drawn_before_ = false;
  std::size_t shown_ = 0;  // characters of the line on the terminal now
  std::size_t widest_ = 0; // the widest line drawn since the last erase
};

// Whether a run shows the line: standard error is a terminal, the user did
// not say --no-progress, and no names are printed (`names_printed`) to a
// terminal, where they show the progress themselves.
bool progress_wanted(bool no_progress, bool names_printed = false);

// Erases the line of the meter running now, if one shows; every message
// on standard error calls it first.
void erase_progress_line();
