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
  qdv::ReadAhead* ahead; // kept from member to member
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

// Says what became of a member, and what it means for the run.
Extracted report(const Target& target, const qdv::Entry& entry, const qdv::MemberFileResult& result,
                 qdv::OutputBuffer& out, bool verbose) {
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

Extracted extract_flat(const Target& target, const qdv::Entry& entry, qdv::OutputBuffer& out,
                       bool verbose) {
  std::string file;
  if (!qdv::flatten_entry_name(entry.name, entry.name_length, file)) {
    complain(target.archive.path, entry.name, entry.name_length,
             "refused: not a file name this host takes");
    return Extracted::Trouble;
  }
  return report(target, entry,
                qdv::write_member_file_in(target.archive, entry, target.root, file.c_str(),
                                          target.keep, target.create, target.ahead),
                out, verbose);
}

Extracted extract_tree(const Target& target, const qdv::Entry& entry, qdv::OutputBuffer& out,
                       bool verbose) {
  qdv::TreePath path = qdv::split_tree_name(entry.name, entry.name_length);
  if (path.verdict != qdv::TreeVerdict::Safe) {
    complain(target.archive.path, entry.name, entry.name_length, tree_refusal(path));
    return Extracted::Trouble;
  }
  qdv::TreeFileResult result = qdv::write_member_tree_file(
      target.archive, entry, target.root, path, target.keep, target.create, target.ahead);
  switch (result.level) {
    case qdv::platform::LevelOutcome::Opened:
      break;
    case qdv::platform::LevelOutcome::NotADirectory: {
      std::string where;
      for (std::size_t i = 0; i <= result.failed_level; ++i)
        where += (i ? "/" : "") + path.levels[i];
      complain(target.archive.path, entry.name, entry.name_length,
               "refused: " + where + " is not a directory");
      return Extracted::Trouble;
    }
    case qdv::platform::LevelOutcome::HostError:
      complain(target.archive.path, entry.name, entry.name_length,
               "cannot make its directory: " +
                   qdv::platform::describe_host_error(result.file.host_error));
      return Extracted::Trouble;
  }
  return report(target, entry, result.file, out, verbose);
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
  qdv::ReadAhead ahead;
  Target target{archive, root, keep, {options.keep_old_files, 0666}, &ahead};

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
