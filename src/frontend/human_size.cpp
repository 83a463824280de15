/*
 * Climbs the units until the rounded-up number is below 1024, so that a size is never shown as
 * less than it is.
 */
#include "frontend/human_size.h"

std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes);
  static const char units[] = "KMGTPE";
  for (unsigned unit = 0;; ++unit) {
    unsigned shift = 10 * (unit + 1);
    std::uint64_t whole = bytes >> shift;
    // Below 2^60, so that ten times it still fits.
    std::uint64_t rest = bytes & ((std::uint64_t{1} << shift) - 1);
    bool last = unit + 1 == sizeof units - 1;
    if (whole < 10) {
      std::uint64_t one = std::uint64_t{1} << shift;
      std::uint64_t tenths = whole * 10 + (rest * 10 + one - 1) / one;
      if (tenths < 100) {
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + units[unit];
      }
      // 10189 bytes are 9 whole K and 973 over: 90 + 10 tenths make 100, shown as 10K.
      return "10" + std::string(1, units[unit]);
    }
    std::uint64_t shown = whole + (rest != 0 ? 1 : 0);
    // 1048575 bytes round up to 1024K, so they go on to the next unit and come out as 1.0M.
    if (shown < 1024 || last) return std::to_string(shown) + units[unit];
  }
}
