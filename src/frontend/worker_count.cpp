/*
 * Settles the worker count: a request stands, otherwise usable processors are clamped.
 */
#include "frontend/worker_count.h"

#include <algorithm>

#include "platform/host.h"

unsigned workers_for(unsigned asked) {
  if (asked != 0) return asked;
  return std::clamp(qdv::platform::usable_processors(), 1u, most_default_workers);
}
