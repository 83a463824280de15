#pragma once

// qdv's exit statuses.
inline constexpr int status_done = 0;       // all was done
inline constexpr int status_incomplete = 1; // something was not: a member missing, a finding
inline constexpr int status_trouble = 2;    // a usage error, or an archive that cannot be read
