#pragma once

#include <string>

#include "qdv/archive_writer.h"
#include "qdv/entry_table.h"
#include "qdv/kept_members.h"

// Plans a member of the archive being rewritten to stay as it is stored,
// its bytes from `members`; says why it cannot and returns false when the
// format cannot hold it where it now goes or its bytes are not all there.
bool keep_member(const std::string& archive, const qdv::Entry& entry, qdv::ArchivePlan& plan,
                 qdv::KeptMembers& members);
