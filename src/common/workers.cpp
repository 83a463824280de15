/*
 * Caps an explicit worker count; zero takes the usable processors, at least one.
 */
#include "qdv/workers.h"

#include <algorithm>

#include "platform/host.h"

namespace qdv {

unsigned workers_for(unsigned asked) {
  if (asked != 0) return std::min(asked, most_workers);
  return std::clamp(platform::usable_processors(), 1u, most_default_workers);
}

} // namespace qdv
