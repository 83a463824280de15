#pragma once

#include <string>

#include "cli/messages.h"
#include "qdv/entry_table.h"
#include "qdv/read_ahead.h"

// What became of one member.
enum class MemberOutcome {
  Written,     // the file holds the member exactly
  NotWritten,  // reported "Cannot write"; no file of it is left
  Damaged,     // it runs past the end of the archive or a read failed: the
               // bytes read are written, and it is reported
  Interrupted, // an interrupt came while it was written; no file of it is left
};

// What extraction keeps from one member to the next: the window read ahead
// over the archive, and the memory of the output name.
struct MemberScratch {
  qdv::ReadAhead ahead;
  std::string output_name;
};

// Announces the member and writes it into a file of the current directory
// under its flattened name, never into one of `keep`, reporting trouble.
// `scratch` is kept from member to member of the run.
MemberOutcome extract_entry(const qdv::Entry& entry, const qdv::ArchiveFile& archive,
                            const qdv::platform::ProtectedFiles& keep, Messages& messages,
                            MemberScratch& scratch);
