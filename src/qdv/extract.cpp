// qdv extract: the stored tree (or qdvextract's flattened names) beneath a
// target directory. Every member's levels are resolved beneath the target
// without following a symbolic link at any level, so no write lands outside
// it, whatever stands there when the run starts or changes during it.
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "diagnostics.h"
#include "name_option.h"
#include "platform/host.h"
#include "progress.h"
#include "qdv/member.h"
#include "qdv/output_name.h"
#include "status.h"
#include "verdict_words.h"

namespace {

// What the extraction of every member shares, set up once by run_extract(). Apart from `create` it
// holds only references and a pointer, so the walk, the directory, the protected files and the
// read-ahead must outlive it.
struct Target {
  const qdv::ArchiveFile& archive;
  const qdv::Directory& root;
  const qdv::ProtectedFiles& keep;
  qdv::OutputOptions create;
  qdv::ReadAhead* ahead; // kept from member to member
};

// The levels of `path` down to `level`, joined by slashes.
std::string levels_down_to(const qdv::TreePath& path, std::size_t level) {
  std::string where;
  // `level` counts from 0 and is itself included: levels a, b, c with level 1 give "a/b". A level
  // past the end gives the whole path.
  for (std::size_t i = 0; i <= level && i < path.levels.size(); ++i)
    where += (i ? "/" : "") + path.levels[i];
  return where;
}

// `path` is null for a flat extraction, which has no verdict to quote. NotADirectory reads it
// unchecked, so that refusal must come with a tree path.
std::string refusal_text(const qdv::MemberResult& result, const qdv::TreePath* path) {
  switch (result.refusal) {
    case qdv::Refusal::UnsafeName:
      return path != nullptr ? words_for(path->verdict).refusal
                             : "refused: not a file name this host takes";
    case qdv::Refusal::NotPlainFile:
      return "refused: something other than a plain file stands there";
    case qdv::Refusal::Protected:
      return "refused: that is the archive itself, or the file standard output goes to";
    case qdv::Refusal::Exists:
      return "refused: the file exists (--keep-old-files)";
    case qdv::Refusal::NotADirectory:
      return "refused: " + levels_down_to(*path, result.failed_level) + " is not a directory";
    case qdv::Refusal::LevelFailed:
      return "cannot make its directory: " + qdv::describe_host_error(result.host_error);
    // Neither has words of its own; both fall to the host error below.
    case qdv::Refusal::CannotCreate:
    case qdv::Refusal::None:
      break;
  }
  return "cannot write: " + qdv::describe_host_error(result.host_error);
}

// Says what became of a member; true when it is all there.
bool report(const Target& target, const qdv::Entry& entry, const qdv::MemberResult& result,
            const qdv::TreePath* path, qdv::OutputBuffer& out, bool verbose) {
  const char* archive = target.archive.path;
  switch (result.outcome) {
    case qdv::MemberOutcome::Written:
      if (verbose) out.name_line(entry.name, entry.name_length);
      return true;
    // The name is listed as for a whole member, but the result is false: with 40 of 100 bytes
    // available the complaint reads "40 of its 100 bytes could be read" and the run ends
    // incomplete.
    case qdv::MemberOutcome::Short:
      if (verbose) out.name_line(entry.name, entry.name_length);
      complain(archive, entry.name, entry.name_length,
               "damaged member: " + std::to_string(entry.available) + " of its " +
                   std::to_string(entry.length) + " bytes could be read");
      return false;
    case qdv::MemberOutcome::Refused:
      complain(archive, entry.name, entry.name_length, refusal_text(result, path));
      return false;
    case qdv::MemberOutcome::CannotWrite:
      complain(archive, entry.name, entry.name_length,
               "cannot write: " + qdv::describe_host_error(result.host_error));
      return false;
    case qdv::MemberOutcome::Interrupted:
      // No partial file is left; the walk ends the run.
      return false;
  }
  return false;
}

// Stands in for a write that was never tried. Only the refusal is set, so report() finds its words
// only as long as a fresh MemberResult has the outcome Refused.
qdv::MemberResult unsafe_name() {
  qdv::MemberResult result;
  result.refusal = qdv::Refusal::UnsafeName;
  return result;
}

bool extract_flat(const Target& target, const qdv::Entry& entry, qdv::OutputBuffer& out,
                  bool verbose) {
  std::string file;
  // The condition fills `file` before the write reads it; when no flat name can be made, nothing
  // is written.
  qdv::MemberResult result =
      qdv::flatten_entry_name(entry.name, entry.name_length, file)
          ? qdv::write_member_file_in(target.archive, entry, target.root, file.c_str(), target.keep,
                                      target.create, target.ahead)
          : unsafe_name();
  return report(target, entry, result, nullptr, out, verbose);
}

// Writes only when the split name's verdict is Safe. The path goes on to report() either way,
// since the refusal's words come from its verdict or from the level that failed.
bool extract_tree(const Target& target, const qdv::Entry& entry, qdv::OutputBuffer& out,
                  bool verbose) {
  qdv::TreePath path = qdv::split_tree_name(entry.name, entry.name_length);
  qdv::MemberResult result =
      path.verdict == qdv::TreeVerdict::Safe
          ? qdv::write_member_tree_file(target.archive, entry, target.root, path, target.keep,
                                        target.create, target.ahead)
          : unsafe_name();
  return report(target, entry, result, &path, out, verbose);
}

} // namespace

// Trouble with the names, the archive or the target directory ends the run before any member is
// written. After that a member's failure only marks the run incomplete, and the walk goes on to
// the next.
int run_extract(const ExtractOptions& options) {
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  ArchiveWalk walk(options.patterns, &out, &names);
  if (!walk.open(options.archive)) return status_trouble;
  qdv::Directory root;
  int error = qdv::platform::open_directory(options.directory.c_str(), &root);
  if (error != 0) {
    complain(options.directory.c_str(), qdv::describe_host_error(error));
    return status_trouble;
  }
  // Made before the first write, so that a member whose name leads to the archive being read, or
  // to the file standard output goes to, is refused instead of overwriting it.
  qdv::ProtectedFiles keep = qdv::protect_archive_and_output(walk.archive());
  // Files as any program makes them (0666 less the umask), directories 0777.
  qdv::ReadAhead ahead;
  Target target{walk.archive(), root, keep, {options.keep_old_files, 0666, true}, &ahead};

  int status = status_done;
  // The count is handed over as a call, not a number, which leaves it to the meter whether and
  // when the members are counted.
  ProgressMeter meter([&walk] { return walk.count_selected(); },
                      progress_wanted(options.no_progress, options.verbose));
  qdv::Entry entry;
  while (walk.next(entry)) {
    bool whole = options.flat ? extract_flat(target, entry, out, options.verbose)
                              : extract_tree(target, entry, out, options.verbose);
    // A later whole member never sets this back to done.
    if (!whole) status = status_incomplete;
    // Members that failed count too, and by the bytes present, not the length claimed: 40 for one
    // cut from 100 to 40.
    meter.advance(1, entry.available);
  }
  meter.finish();
  // Listed names may still be in the buffer, so a refused standard output can show as late as
  // here, and it makes the run incomplete even when every member was written.
  if (!flush_or_complain(out)) status = status_incomplete;
  // next() returns false at the end and also when the walk breaks off; finish() tells these apart
  // and settles the exit status.
  return walk.finish(status);
}
