#include "qdv/member.h"

namespace qdv {

CopyResult copy_member(const ArchiveFile& archive, const Entry& entry, platform::File target) {
  std::int64_t moved = platform::copy_range(archive.file, entry.offset, target, entry.available);
  if (moved < 0) return {CopyStatus::WriteFailed, 0};
  auto bytes = static_cast<std::uint64_t>(moved);
  if (bytes < entry.available && platform::interrupt_requested()) {
    return {CopyStatus::Interrupted, bytes};
  }
  return {bytes < entry.length ? CopyStatus::Short : CopyStatus::Complete, bytes};
}

FillOutcome fill_member_file(const ArchiveFile& archive, const Entry& entry, platform::File output,
                             int* host_error) {
  CopyResult copied = copy_member(archive, entry, output);
  switch (copied.status) {
    case CopyStatus::WriteFailed:
      *host_error = platform::last_host_error();
      return FillOutcome::WriteFailed;
    case CopyStatus::Interrupted:
      return FillOutcome::Interrupted;
    case CopyStatus::Short:
    case CopyStatus::Complete:
      break;
  }
  // Some file systems report a lost write only at the close.
  if (!platform::close_file(output)) {
    *host_error = platform::last_host_error();
    return FillOutcome::CloseFailed;
  }
  return copied.status == CopyStatus::Short ? FillOutcome::Short : FillOutcome::Written;
}

MemberFileResult write_member_file_in(const ArchiveFile& archive, const Entry& entry,
                                      const platform::Directory& directory, const char* output_name,
                                      const platform::ProtectedFiles& keep,
                                      const platform::CreateOptions& options) {
  MemberFileResult result;
  platform::File output;
  result.created =
      platform::create_output_file_in(directory, output_name, keep, options, &output, &result.host_error);
  if (result.created != platform::CreateOutcome::Created) return result;
  switch (fill_member_file(archive, entry, output, &result.host_error)) {
    case FillOutcome::Written:
      result.outcome = MemberFile::Written;
      break;
    case FillOutcome::Short:
      result.outcome = MemberFile::Short;
      break;
    case FillOutcome::WriteFailed:
      // A partial file would pass for a whole one.
      platform::discard_partial_file(directory, output_name, output);
      result.outcome = MemberFile::CannotWrite;
      break;
    case FillOutcome::Interrupted:
      platform::discard_partial_file(directory, output_name, output);
      result.outcome = MemberFile::Interrupted;
      break;
    case FillOutcome::CloseFailed:
      platform::remove_file(directory, output_name);
      result.outcome = MemberFile::CannotWrite;
      break;
  }
  return result;
}

MemberFile write_member_file(const ArchiveFile& archive, const Entry& entry,
                             const char* output_name, const platform::ProtectedFiles& keep) {
  return write_member_file_in(archive, entry, platform::current_directory(), output_name, keep,
                              platform::CreateOptions{})
      .outcome;
}

} // namespace qdv
