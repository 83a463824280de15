#pragma once

// What qdv says on standard error, always as "qdv: WHAT: reason".

#include <cstddef>
#include <string>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/output_buffer.h"

// "qdv: REASON"
void complain(const std::string& reason);
// "qdv: ARCHIVE: REASON"
void complain(const char* archive, const std::string& reason);
// "qdv: ARCHIVE: NAME: REASON", the stored name as its bytes.
void complain(const char* archive, const unsigned char* name, std::size_t length,
              const std::string& reason);

// Opens the archive and its table; says why not and returns false when it
// cannot be read or its table does not fit (status 2).
bool open_archive_or_complain(const std::string& path, qdv::ArchiveFile& archive,
                              qdv::EntryReader& reader);
// After the walk: false, said, when a later table block could not be read.
bool table_read_whole_or_complain(const qdv::ArchiveFile& archive, const qdv::EntryReader& reader);

// Hands on standard output; says why not (quietly for a reader that left).
bool flush_or_complain(qdv::OutputBuffer& out);
