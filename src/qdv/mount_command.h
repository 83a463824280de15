#pragma once

// qdv mount: the archive as a read-only file system, on hosts with FUSE;
// run_mount() is declared with the other commands.

#include "commands.h"

// Whether this build has the mount; without, the command says so.
extern const bool mount_available;
