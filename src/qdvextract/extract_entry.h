#pragma once

#include <string>

#include "qdv/entry_table.h"
#include "qdv/member.h"
#include "qdv/read_ahead.h"
#include "qdvextract/messages.h"

// What extraction keeps from one member to the next: the window read ahead
// over the archive, and the memory of the output name.
struct MemberScratch {
  qdv::ReadAhead ahead;
  std::string output_name;
  // Copies a killed run of qdv left beside a name are removed, silently:
  // these messages are fixed.
  qdv::Leftovers leftovers;
};

// Announces the member and writes it into a file of the current directory
// under its flattened name, never into one of `keep`, reporting trouble.
// `scratch` is kept from member to member of the run.
qdv::MemberOutcome extract_entry(const qdv::Entry& entry, const qdv::ArchiveFile& archive,
                                 const qdv::ProtectedFiles& keep, Messages& messages,
                                 MemberScratch& scratch);
