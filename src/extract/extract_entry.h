#pragma once

#include <cstdint>

#include "archive/archive_file.h"
#include "archive/archive_layout.h"
#include "common/output_buffer.h"

// What became of one member.
enum class MemberOutcome {
  Written,     // the file holds the member exactly
  NotWritten,  // reported "Cannot write"; no file of it is left
  Damaged,     // it runs past the end of the archive or a read failed: the
               // bytes read are written, and it is reported
  Interrupted, // an interrupt came while it was written; no file of it is left
};

// Writes the member of `entry` into a file of the current directory under
// its flattened name, never into one of `keep`, announcing it and any
// trouble on `out`.
MemberOutcome extract_entry(const EntryRecord& entry, const ArchiveFile& archive,
                            const platform::ProtectedFiles& keep, OutputBuffer& out);
