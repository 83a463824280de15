#pragma once

// qdv mount: the archive as a read-only file system, on hosts with FUSE;
// run_mount() is declared with the other commands.

#include "commands.h"

// Whether this build can mount: false where it was built without libfuse 3.
bool mount_available();
