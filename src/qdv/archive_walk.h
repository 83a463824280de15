#pragma once

#include <functional>
#include <string>
#include <vector>

#include "frontend/output_buffer.h"
#include "frontend/progress.h"
#include "pattern_selection.h"
#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/name_charset.h"
#include "qdv/name_index.h"

// What every command that reads an archive does around its own work: opens
// the archive and its table, hands out the members the patterns select in
// table order, ends the run as interrupted when an interrupt arrives, and
// at the end says whether the table was read to its end and which patterns
// selected nothing. With a character set (--names), each member comes with
// its name converted to UTF-8, and one the set cannot decode is reported
// and left out. The archive closes with the walk.
class ArchiveWalk {
public:
  // `out`, when given, is handed on before an interrupt ends the run.
  explicit ArchiveWalk(const std::vector<std::string>& patterns = {},
                       qdv::OutputBuffer* out = nullptr, const qdv::NameCharset* names = nullptr);

  // Opens the archive and its table; says why not and returns false when it
  // cannot be read or its table does not fit (status 2).
  bool open(const std::string& path) { return open_file(path) && open_table(); }
  // Leaves out the members whose names, or their directories' names, match
  // a glob of `patterns` or of the lines of `files` (--exclude,
  // --exclude-from), before any pattern is tried on them; false, said, when
  // a file cannot be read.
  bool exclude_all(const std::vector<std::string>& patterns, const std::vector<std::string>& files);
  // Whether next() hands out every member there is: no pattern, no
  // exclusion, no name converted.
  bool hands_out_all() const { return selection_.selects_all() && !converts_names(); }

  // The two halves of open(), for a command that looks at the file before
  // its table.
  bool open_file(const std::string& path);
  bool open_table();

  // Starts again from the first record, for another pass; a name left out
  // was said in the first pass and is not said again. False, said, when the
  // header can no longer be read.
  bool rewind();

  // The next selected member; false at the end of the table. A converted
  // name stays valid until the next call.
  bool next(qdv::Entry& entry);

  // The members next() will hand out and the bytes the file holds of them,
  // counted in a pass over the table of its own, which says nothing.
  ProgressTotals count_selected() const;

  // Ends the run as the interrupt would, if one has arrived.
  void stop_if_interrupted();

  // Called first when an interrupt ends the run: for a command's own
  // threads to stop and their last messages to go out.
  void before_interrupt(std::function<void()> stop) { before_interrupt_ = std::move(stop); }

  // The run's status from the command's own: trouble when the table could
  // not be read to its end, incomplete when a pattern selected nothing or a
  // name was left out.
  int finish(int status) const;

  // Closes the archive before the walk goes: on Windows a file open for
  // reading cannot be replaced.
  void close() { qdv::close_archive_file(archive_); }

  const qdv::ArchiveFile& archive() const { return archive_; }
  qdv::EntryReader& reader() { return reader_; }
  // Whether names are converted, so that the reader's own are not the ones shown.
  bool converts_names() const { return names_ != nullptr && names_->converts(); }

private:
  enum class Pick { Selected, Passed, LeftOut };
  // Whether `entry` is handed out, its name converted into `converted`
  // first where names are converted.
  Pick pick(qdv::Entry& entry, PatternSelection& selection, std::string& converted) const;

  qdv::ArchiveFile archive_;
  qdv::EntryReader reader_;
  PatternSelection selection_;
  qdv::OutputBuffer* out_;
  const qdv::NameCharset* names_;
  std::string converted_;
  bool left_out_ = false;
  bool rewound_ = false;
  std::function<void()> before_interrupt_;
};

// Adds every member the walk hands out, from its next record on, to
// `index`: where it hands out every record as stored, a block of records
// at a time, which the index takes faster than one name at a time. `each`
// is called with each member and the one it replaced (none when
// the first of its name), and ends the walk when it returns false. False
// when the names no longer fit, or `each` returned false; the interrupt is
// looked at after each block.
bool index_table(ArchiveWalk& walk, qdv::NameIndex& index,
                 const std::function<bool(const qdv::Entry&, std::uint32_t replaced)>& each);

// Adds the name of `entry`, the next member of the walk's table, to
// `index`; says so and returns false when the names no longer fit.
bool index_name_or_complain(const ArchiveWalk& walk, qdv::NameIndex& index,
                            const qdv::Entry& entry);
