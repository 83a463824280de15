#include "qdv/output_file.h"

#include "platform/host.h"

namespace qdv {
namespace {

bool is_protected(const FileIdentity& found, const ProtectedFiles& keep) {
  return found == keep.archive || (keep.has_output && found == keep.output);
}

OutputFile refused(Refusal refusal, int host_error) { return {File{}, refusal, host_error}; }

// Whether what was examined at a taken name may be written over: only a
// plain file that no run may write into, and that is not to be kept for
// being newer.
Refusal judge_examined(const platform::Examined& examined, const ProtectedFiles& keep,
                       const OutputOptions& options) {
  if (examined.facts.kind != platform::FileKind::Plain) return Refusal::NotPlainFile;
  if (is_protected(examined.facts.identity, keep)) return Refusal::Protected;
  if (options.keep_newer && examined.facts.modified >= options.archive_modified) {
    return Refusal::Newer;
  }
  return Refusal::None;
}

} // namespace

StandingFile judge_standing_file(const Directory& directory, const char* name,
                                 const ProtectedFiles& keep, const OutputOptions& options) {
  StandingFile standing;
  platform::Examined examined = platform::examine(directory, name);
  if (examined.handle == -1 && examined.facts.error != 0) {
    standing.free = platform::names_nothing(examined.facts.error);
    if (!standing.free) standing.refusal = Refusal::CannotCreate;
    standing.host_error = standing.free ? 0 : examined.facts.error;
    return standing;
  }
  standing.refusal =
      options.keep_existing ? Refusal::Exists : judge_examined(examined, keep, options);
  platform::release(examined);
  return standing;
}

ProtectedFiles protect_archive_and_output(const ArchiveFile& archive) {
  ProtectedFiles keep;
  keep.archive = archive.identity;
  platform::FileFacts output = platform::facts_of(platform::standard_output());
  keep.has_output = output.error == 0 && output.kind == platform::FileKind::Plain;
  if (keep.has_output) keep.output = output.identity;
  return keep;
}

OutputFile create_output_file_in(const Directory& directory, const char* name,
                                 const ProtectedFiles& keep, const OutputOptions& options) {
  // A name that is free is the common case.
  platform::NewFile made = platform::create_new_file(directory, name, options.mode);
  if (made.error == 0) return {made.file, Refusal::None, 0};
  if (!made.exists) return refused(Refusal::CannotCreate, made.error);
  if (options.keep_existing) return refused(Refusal::Exists, made.error);

  // Something stands at the name; its type is learnt before anything opens
  // it for writing.
  platform::Examined examined = platform::examine(directory, name);
  if (examined.handle == -1 && examined.facts.error != 0) {
    return refused(Refusal::CannotCreate, examined.facts.error);
  }
  if (Refusal refusal = judge_examined(examined, keep, options); refusal != Refusal::None) {
    platform::release(examined);
    return refused(refusal, 0);
  }
  // Rewritten in place, a file with other links would change under its other
  // names too, outside this directory; a set-ID program would keep its bits.
  // It is replaced by a new file instead.
  if (examined.facts.links > 1 || examined.facts.set_id) {
    platform::release(examined);
    int removed = platform::remove_file(directory, name);
    if (removed != 0) return refused(Refusal::CannotCreate, removed);
    made = platform::create_new_file(directory, name, options.mode);
    if (made.error != 0) return refused(Refusal::CannotCreate, made.error);
    return {made.file, Refusal::None, 0};
  }
  File file;
  int error = platform::reopen_for_writing(examined, directory, name, &file);
  if (error != 0) return refused(Refusal::CannotCreate, error);
  error = platform::truncate_file(file);
  if (error != 0) {
    platform::close_file(file);
    return refused(Refusal::CannotCreate, error);
  }
  return {file, Refusal::None, 0};
}

} // namespace qdv
