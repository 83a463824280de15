#include "qdv/member.h"

#include <algorithm>
#include <string>

#include "platform/host.h"
#include "qdv/temporary_file.h"

namespace qdv {

MemberResult copy_member(const ArchiveFile& archive, const Entry& entry, File target,
                         ReadAhead* ahead) {
  std::size_t got = 0;
  const unsigned char* window = nullptr;
  if (ahead != nullptr && entry.available > 0 && entry.available < small_member_limit) {
    window = ahead->bytes_at(archive.file, entry.offset, static_cast<std::size_t>(entry.available),
                             &got);
  }
  platform::Moved moved;
  if (window != nullptr) {
    moved.write_error = platform::write_all(target, window, got);
    if (moved.write_error == 0) moved.bytes = got;
  } else if (entry.available > 0) {
    moved = platform::copy_range(archive.file, entry.offset, target, entry.available);
  }
  MemberResult result;
  result.bytes = moved.bytes;
  if (moved.write_error != 0) {
    result.outcome = MemberOutcome::CannotWrite;
    result.host_error = moved.write_error;
  } else if (moved.bytes < entry.available && platform::interrupt_requested()) {
    result.outcome = MemberOutcome::Interrupted;
  } else {
    result.outcome = moved.bytes < entry.length ? MemberOutcome::Short : MemberOutcome::Written;
  }
  return result;
}

namespace {

// Moves the member into `output`, a file just made for it, and closes it
// when the bytes went in. `*still_open` says whether the caller must still
// get rid of it.
MemberResult fill_member_file(const ArchiveFile& archive, const Entry& entry, File output,
                              ReadAhead* ahead, bool* still_open) {
  MemberResult result = copy_member(archive, entry, output, ahead);
  *still_open =
      result.outcome == MemberOutcome::CannotWrite || result.outcome == MemberOutcome::Interrupted;
  if (*still_open) return result;
  // Some file systems report a lost write only at the close.
  int error = platform::close_file(output);
  if (error != 0) {
    result.outcome = MemberOutcome::CannotWrite;
    result.host_error = error;
  }
  return result;
}

// A partial file would pass for a whole one, so it goes: removed from
// `directory`, or, where no directory could be reached, at least emptied.
void settle(const MemberResult& result, bool still_open, File output, const Directory* directory,
            const char* name) {
  if (result.outcome == MemberOutcome::Written || result.outcome == MemberOutcome::Short) return;
  if (still_open) {
    if (directory != nullptr) {
      platform::discard_partial_file(*directory, name, output);
    } else {
      platform::empty_and_close(output);
    }
  } else if (directory != nullptr) {
    platform::remove_file(*directory, name);
  }
}

MemberResult refused(Refusal refusal, int host_error, std::size_t level = 0) {
  MemberResult result;
  result.refusal = refusal;
  result.host_error = host_error;
  result.failed_level = level;
  return result;
}

// Writes the member into a temporary file of `directory` and gives it the
// name only when it is complete; a failure or an interrupt leaves what
// stood at the name as it was. What stands there is judged only when the
// name turns out to be taken, the rare case.
MemberResult write_member_aside(const ArchiveFile& archive, const Entry& entry,
                                const Directory& directory, const char* name,
                                const ProtectedFiles& keep, const OutputOptions& options,
                                ReadAhead* ahead) {
  // Where files that stand are kept, what stands is judged first, so that
  // a member kept out is never copied for nothing. What is found at the
  // name once the copy is whole is judged again: it may have changed.
  if (options.keep_existing || options.keep_newer) {
    StandingFile standing = judge_standing_file(directory, name, keep, options);
    if (standing.refusal != Refusal::None) return refused(standing.refusal, standing.host_error);
  }
  TemporaryFile temporary = create_temporary_file(directory, name, options.mode);
  if (temporary.host_error != 0) return refused(Refusal::CannotCreate, temporary.host_error);
  MemberResult result = copy_member(archive, entry, temporary.file, ahead);
  if (result.outcome == MemberOutcome::CannotWrite ||
      result.outcome == MemberOutcome::Interrupted) {
    discard_temporary_file(temporary, directory);
    return result;
  }
  int error = put_in_place(temporary, directory, name, false);
  if (platform::names_something(error)) {
    StandingFile standing = judge_standing_file(directory, name, keep, options);
    if (standing.refusal != Refusal::None) {
      discard_temporary_file(temporary, directory);
      return refused(standing.refusal, standing.host_error);
    }
    error = put_in_place(temporary, directory, name, true);
  }
  if (error != 0) {
    discard_temporary_file(temporary, directory);
    result.outcome = MemberOutcome::CannotWrite;
    result.host_error = error;
  }
  return result;
}

// In a tree of this run's own, a free name is the rule: the file is made
// there at once; a name an earlier member took is written aside, as over
// any file.
MemberResult write_member_fresh(const ArchiveFile& archive, const Entry& entry,
                                const Directory& directory, const char* name,
                                const ProtectedFiles& keep, const OutputOptions& options,
                                ReadAhead* ahead) {
  platform::NewFile made = platform::create_new_file(directory, name, options.mode);
  if (made.exists) return write_member_aside(archive, entry, directory, name, keep, options, ahead);
  if (made.error != 0) return refused(Refusal::CannotCreate, made.error);
  bool still_open = false;
  MemberResult result = fill_member_file(archive, entry, made.file, ahead, &still_open);
  settle(result, still_open, made.file, &directory, name);
  return result;
}

MemberResult write_member_at_name(const ArchiveFile& archive, const Entry& entry,
                                  const Directory& directory, const char* output_name,
                                  const ProtectedFiles& keep, const OutputOptions& options,
                                  ReadAhead* ahead) {
  OutputFile output = create_output_file_in(directory, output_name, keep, options);
  if (output.refusal != Refusal::None) return refused(output.refusal, output.host_error);
  bool still_open = false;
  MemberResult result = fill_member_file(archive, entry, output.file, ahead, &still_open);
  settle(result, still_open, output.file, &directory, output_name);
  return result;
}

} // namespace

namespace {

// write_member_file_in, with the hidden copies of `directory` listed
// already where `listed` is given.
MemberResult write_member_listed(const ArchiveFile& archive, const Entry& entry,
                                 const Directory& directory, const char* output_name,
                                 const ProtectedFiles& keep, const OutputOptions& options,
                                 ReadAhead* ahead, Leftovers::InDirectory* listed) {
  // A fresh tree holds nothing a killed run left.
  if (options.fresh)
    return write_member_fresh(archive, entry, directory, output_name, keep, options, ahead);
  std::vector<std::string> removed;
  if (options.leftovers != nullptr) {
    removed = listed != nullptr ? options.leftovers->remove_for(*listed, directory, output_name)
                                : options.leftovers->remove_for(directory, output_name);
  }
  MemberResult result =
      options.aside
          ? write_member_aside(archive, entry, directory, output_name, keep, options, ahead)
          : write_member_at_name(archive, entry, directory, output_name, keep, options, ahead);
  result.leftovers_removed = std::move(removed);
  return result;
}

} // namespace

MemberResult write_member_file_in(const ArchiveFile& archive, const Entry& entry,
                                  const Directory& directory, const char* output_name,
                                  const ProtectedFiles& keep, const OutputOptions& options,
                                  ReadAhead* ahead) {
  return write_member_listed(archive, entry, directory, output_name, keep, options, ahead, nullptr);
}

namespace {

// The levels and the file name joined by `/`, as the host resolves them.
std::string joined_path(const TreePath& path) {
  std::string relative;
  for (const std::string& level : path.levels)
    relative += level + "/";
  return relative + path.file;
}

} // namespace

MemberResult write_member_tree_file(const ArchiveFile& archive, const Entry& entry,
                                    const Directory& root, const TreePath& path,
                                    const ProtectedFiles& keep, const OutputOptions& options,
                                    ReadAhead* ahead, LastDirectory* last) {
  // The common case in one step, for a file written at its name (one
  // written aside needs its directory). A new file cannot be a protected
  // one, and anything standing at the name sends the member the careful way.
  File output;
  if (!options.aside && !options.fresh &&
      platform::create_new_file_beneath(root, joined_path(path), options.mode, &output)) {
    bool still_open = false;
    MemberResult result = fill_member_file(archive, entry, output, ahead, &still_open);
    // A partial file is got rid of in its directory, reached again as
    // carefully as ever.
    Directory parent;
    bool reached = false;
    if (result.outcome != MemberOutcome::Written && result.outcome != MemberOutcome::Short) {
      reached = platform::open_beneath(root, path.levels, false, &parent).outcome ==
                platform::LevelOutcome::Opened;
    }
    settle(result, still_open, output, reached ? &parent : nullptr, path.file.c_str());
    return result;
  }
  if (last != nullptr) {
    auto found =
        std::find_if(last->held.begin(), last->held.end(),
                     [&](const LastDirectory::Held& held) { return held.levels == path.levels; });
    if (found != last->held.end()) {
      // The one used last goes first, the rest keep their order.
      std::rotate(last->held.begin(), found, found + 1);
      LastDirectory::Held& held = last->held.front();
      return write_member_listed(archive, entry, held.directory, path.file.c_str(), keep, options,
                                 ahead, held.leftovers);
    }
  }
  Directory parent;
  platform::LevelsOpened levels = platform::open_beneath(root, path.levels, true, &parent);
  if (levels.outcome == platform::LevelOutcome::HostError && last != nullptr &&
      !last->held.empty() && platform::out_of_handles(levels.error)) {
    // The directories held are what took the handles.
    last->held.clear();
    levels = platform::open_beneath(root, path.levels, true, &parent);
  }
  switch (levels.outcome) {
    case platform::LevelOutcome::Opened:
      break;
    case platform::LevelOutcome::NotADirectory:
      return refused(Refusal::NotADirectory, levels.error, levels.failed_level);
    case platform::LevelOutcome::HostError:
      return refused(Refusal::LevelFailed, levels.error, levels.failed_level);
  }
  if (last == nullptr) {
    return write_member_file_in(archive, entry, parent, path.file.c_str(), keep, options, ahead);
  }
  if (last->held.size() >= std::max<std::size_t>(last->most, 1)) last->held.pop_back();
  LastDirectory::Held held;
  held.levels = path.levels;
  held.directory = std::move(parent);
  if (options.leftovers != nullptr && !options.fresh)
    held.leftovers = options.leftovers->listing(held.directory);
  last->held.insert(last->held.begin(), std::move(held));
  LastDirectory::Held& front = last->held.front();
  return write_member_listed(archive, entry, front.directory, path.file.c_str(), keep, options,
                             ahead, front.leftovers);
}

MemberResult write_member_file(const ArchiveFile& archive, const Entry& entry,
                               const char* output_name, const ProtectedFiles& keep,
                               ReadAhead* ahead, Leftovers* leftovers) {
  OutputOptions options;
  options.leftovers = leftovers;
  return write_member_file_in(archive, entry, platform::current_directory(), output_name, keep,
                              options, ahead);
}

} // namespace qdv
