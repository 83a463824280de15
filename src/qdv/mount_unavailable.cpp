// Builds without libfuse 3 (Windows, the static cross builds) have no mount.
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "mount_command.h"

extern const bool mount_available = false;

int run_mount(const CommandOptions&) {
  complain("mount: not available in this build (it needs FUSE, on Linux)");
  return status_trouble;
}
