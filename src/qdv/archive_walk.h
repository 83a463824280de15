#pragma once

#include <string>
#include <vector>

#include "common/output_buffer.h"
#include "pattern_selection.h"
#include "qdv/archive.h"
#include "qdv/entry_table.h"

// What every command that reads an archive does around its own work: opens
// the archive and its table, hands out the members the patterns select in
// table order, ends the run as interrupted when an interrupt arrives, and
// at the end says whether the table was read to its end and which patterns
// selected nothing. The archive closes with the walk.
class ArchiveWalk {
public:
  // `out`, when given, is handed on before an interrupt ends the run.
  explicit ArchiveWalk(const std::vector<std::string>& patterns = {},
                       qdv::OutputBuffer* out = nullptr);

  // Opens the archive and its table; says why not and returns false when it
  // cannot be read or its table does not fit (status 2).
  bool open(const std::string& path);

  // The next selected member; false at the end of the table.
  bool next(qdv::Entry& entry);

  // Ends the run as the interrupt would, if one has arrived.
  void stop_if_interrupted();

  // The run's status from the command's own: trouble when the table could
  // not be read to its end, incomplete when a pattern selected nothing.
  int finish(int status) const;

  // Closes the archive before the walk goes: on Windows a file open for
  // reading cannot be replaced.
  void close() { qdv::close_archive_file(archive_); }

  const qdv::ArchiveFile& archive() const { return archive_; }
  qdv::EntryReader& reader() { return reader_; }

private:
  qdv::ArchiveFile archive_;
  qdv::EntryReader reader_;
  PatternSelection selection_;
  qdv::OutputBuffer* out_;
};
