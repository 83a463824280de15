// Builds without libfuse 3 (Windows, the static cross builds) have no mount.
#include "diagnostics.h"
#include "mount/mount_command.h"
#include "status.h"

int run_mount(const MountOptions&) {
  complain("mount: not available in this build (it needs FUSE, on Linux)");
  return status_trouble;
}
