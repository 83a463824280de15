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

MemberFile write_member_file(const ArchiveFile& archive, const Entry& entry,
                             const char* output_name, const platform::ProtectedFiles& keep) {
  platform::File output;
  if (!platform::create_output_file(output_name, keep, &output)) return MemberFile::CannotCreate;
  CopyResult copied = copy_member(archive, entry, output);
  switch (copied.status) {
    case CopyStatus::WriteFailed:
      // A partial file would pass for a whole one.
      platform::discard_partial_file(output_name, output);
      return MemberFile::CannotWrite;
    case CopyStatus::Interrupted:
      platform::discard_partial_file(output_name, output);
      return MemberFile::Interrupted;
    case CopyStatus::Short:
    case CopyStatus::Complete:
      break;
  }
  if (!platform::close_file(output)) {
    // Some file systems report a lost write only here.
    platform::remove_file(output_name);
    return MemberFile::CannotWrite;
  }
  return copied.status == CopyStatus::Short ? MemberFile::Short : MemberFile::Written;
}

} // namespace qdv
