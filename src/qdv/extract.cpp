// qdv extract: the stored tree (or qdvextract's flattened names) beneath a
// target directory. Every member's levels are resolved beneath the target
// without following a symbolic link at any level, so no write lands outside
// it, whatever stands there when the run starts or changes during it.
#include <string>
#include <vector>

#include "commands.h"
#include "diagnostics.h"
#include "pattern_selection.h"
#include "qdv/member.h"
#include "qdv/output_name.h"
#include "status.h"

namespace {

using qdv::platform::CreateOutcome;

struct Target {
  const qdv::ArchiveFile& archive;
  const qdv::platform::Directory& root;
  const qdv::platform::ProtectedFiles& keep;
  qdv::platform::CreateOptions create;
};

enum class Extracted { Written, Trouble, Interrupted };

std::string tree_refusal(const qdv::TreePath& path) {
  switch (path.verdict) {
    case qdv::TreeVerdict::Safe:
      break;
    case qdv::TreeVerdict::Empty:
      return "refused: the name is empty";
    case qdv::TreeVerdict::LeadingSeparator:
      return "refused: the name begins with a separator";
    case qdv::TreeVerdict::Drive:
      return "refused: the name begins with a drive";
    case qdv::TreeVerdict::BadLevel:
      return "refused: the name has an empty, . or .. level";
    case qdv::TreeVerdict::RefusedByHost:
      return "refused: a level of the name is not a file name this host takes";
  }
  return "";
}

std::string create_refusal(const qdv::MemberFileResult& result) {
  switch (result.created) {
    case CreateOutcome::NotPlainFile:
      return "refused: something other than a plain file stands there";
    case CreateOutcome::Protected:
      return "refused: that is the archive itself, or the file standard output goes to";
    case CreateOutcome::Exists:
      return "refused: the file exists (--keep-old-files)";
    case CreateOutcome::HostError:
    case CreateOutcome::Created:
      break;
  }
  return "cannot write: " + qdv::platform::describe_host_error(result.host_error);
}

// Writes one member into `directory` as `file`, saying what went wrong.
Extracted write_into(const Target& target, const qdv::Entry& entry,
                     const qdv::platform::Directory& directory, const std::string& file,
                     qdv::OutputBuffer& out, bool verbose) {
  qdv::MemberFileResult result = qdv::write_member_file_in(target.archive, entry, directory,
                                                           file.c_str(), target.keep, target.create);
  switch (result.outcome) {
    case qdv::MemberFile::Written:
    case qdv::MemberFile::Short:
      if (verbose) out.line(entry.name, entry.name_length);
      if (result.outcome == qdv::MemberFile::Written) return Extracted::Written;
      complain(target.archive.path, entry.name, entry.name_length,
               "damaged member: " + std::to_string(entry.available) + " of its " +
                   std::to_string(entry.length) + " bytes could be read");
      return Extracted::Trouble;
    case qdv::MemberFile::CannotCreate:
      complain(target.archive.path, entry.name, entry.name_length, create_refusal(result));
      return Extracted::Trouble;
    case qdv::MemberFile::CannotWrite:
      complain(target.archive.path, entry.name, entry.name_length,
               "cannot write: " + qdv::platform::describe_host_error(result.host_error));
      return Extracted::Trouble;
    case qdv::MemberFile::Interrupted:
      return Extracted::Interrupted;
  }
  return Extracted::Trouble;
}

Extracted extract_flat(const Target& target, const qdv::Entry& entry, qdv::OutputBuffer& out, bool verbose) {
  std::string file;
  if (!qdv::flatten_entry_name(entry.name, entry.name_length, file)) {
    complain(target.archive.path, entry.name, entry.name_length,
             "refused: not a file name this host takes");
    return Extracted::Trouble;
  }
  return write_into(target, entry, target.root, file, out, verbose);
}

// Gets rid of a partly written file made in one step beneath the root: in
// its directory, reached again as carefully, or else emptied where it is.
void discard_made_directly(const Target& target, const qdv::TreePath& path, qdv::platform::File file,
                           bool still_open) {
  qdv::platform::Directory parent;
  std::size_t failed_level = 0;
  int host_error = 0;
  bool reached = qdv::platform::open_beneath(target.root, path.levels, false, &parent, &failed_level,
                                             &host_error) == qdv::platform::LevelOutcome::Opened;
  if (still_open) {
    if (reached) {
      qdv::platform::discard_partial_file(parent, path.file.c_str(), file);
    } else {
      qdv::platform::empty_and_close(file);
    }
  } else if (reached) {
    qdv::platform::remove_file(parent, path.file.c_str());
  }
  if (reached) qdv::platform::close_directory(parent);
}

// The common case in one step: a free name under levels that all exist.
// False when that is not the case; the careful way then decides.
bool write_new_file_directly(const Target& target, const qdv::Entry& entry, const qdv::TreePath& path,
                             qdv::OutputBuffer& out, bool verbose, Extracted& done) {
  std::string relative;
  for (const std::string& level : path.levels)
    relative += level + "/";
  relative += path.file;
  qdv::platform::File file;
  if (!qdv::platform::create_new_file_beneath(target.root, relative, target.create.mode, &file)) {
    return false;
  }
  int host_error = 0;
  qdv::FillOutcome filled = qdv::fill_member_file(target.archive, entry, file, &host_error);
  bool outcome_is_open = filled == qdv::FillOutcome::WriteFailed;
  switch (filled) {
    case qdv::FillOutcome::Written:
      if (verbose) out.line(entry.name, entry.name_length);
      done = Extracted::Written;
      return true;
    case qdv::FillOutcome::Short:
      if (verbose) out.line(entry.name, entry.name_length);
      complain(target.archive.path, entry.name, entry.name_length,
               "damaged member: " + std::to_string(entry.available) + " of its " +
                   std::to_string(entry.length) + " bytes could be read");
      done = Extracted::Trouble;
      return true;
    case qdv::FillOutcome::WriteFailed:
    case qdv::FillOutcome::CloseFailed:
      discard_made_directly(target, path, file, outcome_is_open);
      complain(target.archive.path, entry.name, entry.name_length,
               "cannot write: " + qdv::platform::describe_host_error(host_error));
      done = Extracted::Trouble;
      return true;
    case qdv::FillOutcome::Interrupted:
      discard_made_directly(target, path, file, true);
      done = Extracted::Interrupted;
      return true;
  }
  return false;
}

Extracted extract_tree(const Target& target, const qdv::Entry& entry, qdv::OutputBuffer& out, bool verbose) {
  qdv::TreePath path = qdv::split_tree_name(entry.name, entry.name_length);
  if (path.verdict != qdv::TreeVerdict::Safe) {
    complain(target.archive.path, entry.name, entry.name_length, tree_refusal(path));
    return Extracted::Trouble;
  }
  if (Extracted done; write_new_file_directly(target, entry, path, out, verbose, done)) return done;
  qdv::platform::Directory parent;
  std::size_t failed_level = 0;
  int host_error = 0;
  switch (qdv::platform::open_beneath(target.root, path.levels, true, &parent, &failed_level, &host_error)) {
    case qdv::platform::LevelOutcome::Opened:
      break;
    case qdv::platform::LevelOutcome::NotADirectory: {
      std::string where;
      for (std::size_t i = 0; i <= failed_level; ++i)
        where += (i ? "/" : "") + path.levels[i];
      complain(target.archive.path, entry.name, entry.name_length,
               "refused: " + where + " is not a directory");
      return Extracted::Trouble;
    }
    case qdv::platform::LevelOutcome::HostError:
      complain(target.archive.path, entry.name, entry.name_length,
               "cannot make its directory: " + qdv::platform::describe_host_error(host_error));
      return Extracted::Trouble;
  }
  Extracted result = write_into(target, entry, parent, path.file, out, verbose);
  qdv::platform::close_directory(parent);
  return result;
}

} // namespace

int run_extract(const ExtractOptions& options) {
  qdv::ArchiveFile archive;
  qdv::EntryReader reader;
  if (!open_archive_or_complain(options.archive, archive, reader)) return status_trouble;
  qdv::platform::Directory root;
  int host_error = 0;
  if (!qdv::platform::open_directory(options.directory.c_str(), &root, &host_error)) {
    complain(options.directory.c_str(), qdv::platform::describe_host_error(host_error));
    return status_trouble;
  }
  qdv::platform::ProtectedFiles keep;
  keep.archive = archive.identity;
  keep.has_output =
      qdv::platform::plain_file_identity(qdv::platform::standard_output(), &keep.output);
  // Files as any program makes them (0666 less the umask), directories 0777.
  Target target{archive, root, keep, {options.keep_old_files, 0666}};

  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  PatternSelection selection(options.patterns);
  int status = status_done;
  qdv::Entry entry;
  while (reader.next(entry)) {
    if (!selection.selects(entry)) continue;
    Extracted result = options.flat ? extract_flat(target, entry, out, options.verbose)
                                    : extract_tree(target, entry, out, options.verbose);
    if (result == Extracted::Trouble) status = status_incomplete;
    if (result == Extracted::Interrupted || qdv::platform::interrupt_requested()) {
      out.flush();
      qdv::platform::end_as_interrupted();
    }
  }
  if (!flush_or_complain(out)) status = status_incomplete;
  qdv::platform::close_directory(root);
  if (!table_read_whole_or_complain(archive, reader)) return status_trouble;
  if (!selection.all_used_or_complain(archive.path)) status = status_incomplete;
  qdv::close_archive_file(archive);
  return status;
}
