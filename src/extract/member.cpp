#include "qdv/member.h"

#include <string>

namespace qdv {

CopyResult copy_member(const ArchiveFile& archive, const Entry& entry, platform::File target,
                       ReadAhead* ahead) {
  std::size_t got = 0;
  const unsigned char* window = nullptr;
  if (ahead != nullptr && entry.available > 0 && entry.available < small_member_limit) {
    window = ahead->bytes_at(archive.file, entry.offset, static_cast<std::size_t>(entry.available),
                             &got);
  }
  std::int64_t moved = 0;
  if (window != nullptr) {
    moved = platform::write_all(target, window, got) ? static_cast<std::int64_t>(got) : -1;
  } else if (entry.available > 0) {
    moved = platform::copy_range(archive.file, entry.offset, target, entry.available);
  }
  if (moved < 0) return {CopyStatus::WriteFailed, 0};
  auto bytes = static_cast<std::uint64_t>(moved);
  if (bytes < entry.available && platform::interrupt_requested()) {
    return {CopyStatus::Interrupted, bytes};
  }
  return {bytes < entry.length ? CopyStatus::Short : CopyStatus::Complete, bytes};
}

namespace {

enum class FillOutcome {
  Written,     // closed; holds the member exactly
  Short,       // closed; holds the bytes that could be read
  WriteFailed, // still open
  Interrupted, // still open
  CloseFailed, // closed
};

// Moves the member into `output`, a file just made for it, and closes it
// unless the write failed or was interrupted.
FillOutcome fill_member_file(const ArchiveFile& archive, const Entry& entry, platform::File output,
                             ReadAhead* ahead, int* host_error) {
  CopyResult copied = copy_member(archive, entry, output, ahead);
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

// What the fill makes of the member. A partial file would pass for a whole
// one, so it goes: removed from `directory`, or, where no directory could be
// reached, at least emptied.
MemberFile settle(FillOutcome filled, platform::File output, const platform::Directory* directory,
                  const char* name) {
  switch (filled) {
    case FillOutcome::Written:
      return MemberFile::Written;
    case FillOutcome::Short:
      return MemberFile::Short;
    case FillOutcome::WriteFailed:
    case FillOutcome::Interrupted:
      if (directory != nullptr) {
        platform::discard_partial_file(*directory, name, output);
      } else {
        platform::empty_and_close(output);
      }
      return filled == FillOutcome::WriteFailed ? MemberFile::CannotWrite : MemberFile::Interrupted;
    case FillOutcome::CloseFailed:
      if (directory != nullptr) platform::remove_file(*directory, name);
      return MemberFile::CannotWrite;
  }
  return MemberFile::CannotWrite;
}

} // namespace

MemberFileResult write_member_file_in(const ArchiveFile& archive, const Entry& entry,
                                      const platform::Directory& directory, const char* output_name,
                                      const platform::ProtectedFiles& keep,
                                      const platform::CreateOptions& options, ReadAhead* ahead) {
  MemberFileResult result;
  platform::File output;
  result.created = platform::create_output_file_in(directory, output_name, keep, options, &output,
                                                   &result.host_error);
  if (result.created != platform::CreateOutcome::Created) return result;
  FillOutcome filled = fill_member_file(archive, entry, output, ahead, &result.host_error);
  result.outcome = settle(filled, output, &directory, output_name);
  return result;
}

TreeFileResult write_member_tree_file(const ArchiveFile& archive, const Entry& entry,
                                      const platform::Directory& root, const TreePath& path,
                                      const platform::ProtectedFiles& keep,
                                      const platform::CreateOptions& options, ReadAhead* ahead) {
  TreeFileResult result;
  std::string relative;
  for (const std::string& level : path.levels)
    relative += level + "/";
  relative += path.file;
  // The common case in one step. A new file cannot be a protected one, and
  // anything standing at the name sends the member the careful way.
  platform::File output;
  if (platform::create_new_file_beneath(root, relative, options.mode, &output)) {
    result.file.created = platform::CreateOutcome::Created;
    FillOutcome filled = fill_member_file(archive, entry, output, ahead, &result.file.host_error);
    // A partial file is got rid of in its directory, reached again as
    // carefully as ever.
    platform::Directory parent;
    bool reached = false;
    if (filled != FillOutcome::Written && filled != FillOutcome::Short) {
      std::size_t ignored_level = 0;
      int ignored_error = 0;
      reached = platform::open_beneath(root, path.levels, false, &parent, &ignored_level,
                                       &ignored_error) == platform::LevelOutcome::Opened;
    }
    result.file.outcome = settle(filled, output, reached ? &parent : nullptr, path.file.c_str());
    if (reached) platform::close_directory(parent);
    return result;
  }
  platform::Directory parent;
  result.level = platform::open_beneath(root, path.levels, true, &parent, &result.failed_level,
                                        &result.file.host_error);
  if (result.level != platform::LevelOutcome::Opened) return result;
  result.file =
      write_member_file_in(archive, entry, parent, path.file.c_str(), keep, options, ahead);
  platform::close_directory(parent);
  return result;
}

MemberFile write_member_file(const ArchiveFile& archive, const Entry& entry,
                             const char* output_name, const platform::ProtectedFiles& keep,
                             ReadAhead* ahead) {
  return write_member_file_in(archive, entry, platform::current_directory(), output_name, keep,
                              platform::CreateOptions{}, ahead)
      .outcome;
}

} // namespace qdv
