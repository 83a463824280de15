#include "frontend/progress.h"

#include <algorithm>

#include "frontend/progress_line.h"
#include "platform/host.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is read again after this many members or bytes.
constexpr std::uint64_t members_between_looks = 64;
constexpr std::uint64_t bytes_between_looks = std::uint64_t{1} << 20;
// A run shorter than this never shows the line.
constexpr Clock::duration quiet_start = std::chrono::seconds(1);
constexpr Clock::duration between_draws = std::chrono::milliseconds(250);
constexpr unsigned default_columns = 80;

ProgressMeter* running = nullptr;

// The widest line that never makes the terminal wrap: one short of its width.
std::size_t line_width() {
  unsigned columns = 0;
  if (qdv::platform::terminal_columns(qdv::platform::standard_error(), &columns) != 0 ||
      columns == 0) {
    columns = default_columns;
  }
  return columns - 1;
}

void write_to_terminal(const std::string& text) {
  qdv::platform::write_standard_error(text.data(), text.size());
}

} // namespace

ProgressMeter::ProgressMeter(ProgressTotals totals, bool enabled) : totals_(totals) {
  if (!enabled) return;
  start_ = Clock::now();
  look_at_members_ = members_between_looks;
  look_at_bytes_ = bytes_between_looks;
  running = this;
}

ProgressMeter::ProgressMeter(std::function<ProgressTotals()> count, bool enabled)
    : ProgressMeter(ProgressTotals{}, enabled) {
  if (enabled) count_ = std::move(count);
}

void ProgressMeter::look_at_clock() {
  look_at_members_ = members_done_ + members_between_looks;
  look_at_bytes_ = bytes_done_ + bytes_between_looks;
  Clock::time_point now = Clock::now();
  if (now - start_ < quiet_start) return;
  if (drawn_before_ && now - drawn_at_ < between_draws) return;
  drawn_at_ = now;
  drawn_before_ = true;
  draw(std::chrono::duration<double>(now - start_).count());
}

void ProgressMeter::draw(double seconds) {
  if (count_) {
    totals_ = count_();
    count_ = nullptr;
  }
  ProgressFigures figures{members_done_, totals_.members, bytes_done_, totals_.bytes, seconds};
  std::string line = progress_line(figures, line_width());
  std::size_t length = line.size();
  // What is left of a longer line before goes under spaces.
  if (length < shown_) line.append(shown_ - length, ' ');
  line.insert(line.begin(), '\r');
  write_to_terminal(line);
  shown_ = length;
  widest_ = std::max(widest_, length);
}

void ProgressMeter::erase() {
  if (shown_ == 0) return;
  // The echo of ^C stands after the cursor, at the end of the line drawn
  // last, and never in the last column, which no line reaches.
  std::size_t width = std::max(shown_, widest_);
  if (qdv::platform::interrupt_requested()) width = std::min(width + 2, line_width());
  std::string blank = "\r";
  blank.append(width, ' ');
  blank += '\r';
  write_to_terminal(blank);
  shown_ = 0;
  widest_ = 0;
}

void ProgressMeter::finish() {
  erase();
  look_at_members_ = std::numeric_limits<std::uint64_t>::max();
  look_at_bytes_ = std::numeric_limits<std::uint64_t>::max();
  if (running == this) running = nullptr;
}

bool progress_wanted(bool no_progress, bool names_printed) {
  using namespace qdv::platform;
  return !no_progress && is_terminal(standard_error()) &&
         !(names_printed && is_terminal(standard_output()));
}

void erase_progress_line() {
  if (running != nullptr) running->erase();
}
