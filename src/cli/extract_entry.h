#pragma once

#include "cli/messages.h"
#include "qdv/entry_table.h"

// What became of one member.
enum class MemberOutcome {
  Written,     // the file holds the member exactly
  NotWritten,  // reported "Cannot write"; no file of it is left
  Damaged,     // it runs past the end of the archive or a read failed: the
               // bytes read are written, and it is reported
  Interrupted, // an interrupt came while it was written; no file of it is left
};

// Announces the member and writes it into a file of the current directory
// under its flattened name, never into one of `keep`, reporting trouble.
MemberOutcome extract_entry(const qdv::Entry& entry, const qdv::ArchiveFile& archive,
                            const qdv::platform::ProtectedFiles& keep, Messages& messages);
