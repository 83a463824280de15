#include "qdv/replacing_output.h"

#include "platform/host.h"
#include "qdv/temporary_file.h"

namespace qdv {

struct ReplacingOutput::State {
  std::string directory_path;
  std::string name;
  Directory directory;
  platform::EditLock lock;
  TemporaryFile temporary;
  bool open = false;
  platform::FileFacts old; // what stood at the name when the temporary was made
  FileIdentity identity;
};

ReplacingOutput::ReplacingOutput() : state_(std::make_unique<State>()) {}

ReplacingOutput::~ReplacingOutput() { discard(); }

void ReplacingOutput::discard() {
  if (state_->open) discard_temporary_file(state_->temporary, state_->directory);
  state_->open = false;
  platform::unlock_editing(state_->lock);
}

ReplaceResult ReplacingOutput::lock(const std::string& archive, bool wait) {
  State& state = *state_;
  if (state.directory.handle < 0 && state.name.empty()) {
    PlaceOfFile place = place_of_file(platform::link_target(archive));
    state.directory_path = place.directory;
    state.name = place.name;
    if (place.directory.empty()) {
      state.directory = platform::current_directory();
    } else if (int error = platform::open_directory(place.directory.c_str(), &state.directory)) {
      return {ReplaceStep::OpenDirectory, error};
    }
  }
  platform::LockResult taken =
      platform::lock_for_editing(state.directory, state.name.c_str(), wait, &state.lock);
  switch (taken.outcome) {
    case platform::LockOutcome::Taken:
    case platform::LockOutcome::Unsupported: // the check before the rename still stands
      return {};
    case platform::LockOutcome::Busy:
      return {ReplaceStep::Busy, 0};
    case platform::LockOutcome::Interrupted:
      return {ReplaceStep::Interrupted, 0};
    case platform::LockOutcome::Failed:
      break;
  }
  return {ReplaceStep::Lock, taken.error};
}

ReplaceResult ReplacingOutput::create(std::vector<std::string>* removed) {
  State& state = *state_;
  Leftovers leftovers;
  for (const std::string& hidden : leftovers.remove_for(state.directory, state.name)) {
    if (removed != nullptr) removed->push_back(state.directory_path + hidden);
  }
  state.old = platform::describe_in(state.directory, state.name.c_str());
  state.temporary = create_temporary_file(state.directory, state.name, 0666);
  if (state.temporary.host_error != 0)
    return {ReplaceStep::CreateTemporary, state.temporary.host_error};
  state.open = true;
  state.identity = platform::facts_of(state.temporary.file).identity;
  return {};
}

File ReplacingOutput::file() const { return state_->temporary.file; }
const FileIdentity& ReplacingOutput::identity() const { return state_->identity; }
bool ReplacingOutput::replaces() const {
  return state_->old.error == 0 && state_->old.kind == platform::FileKind::Plain;
}
const FileIdentity& ReplacingOutput::replaced() const { return state_->old.identity; }

ReplaceResult ReplacingOutput::make_durable() {
  State& state = *state_;
  // On the disk before it takes the name, so that a crash leaves the old
  // archive or the whole new one, never an empty file.
  if (int error = platform::sync_file(state.temporary.file))
    return {ReplaceStep::MakeDurable, error};
  if (replaces()) {
    // The owner first: giving a file away clears its set-ID bits.
    if (int error = platform::set_owner(state.temporary.file, state.old.owner, state.old.group))
      return {ReplaceStep::MakeDurable, error};
    if (int error = platform::set_permissions(state.temporary.file, state.old.permissions))
      return {ReplaceStep::MakeDurable, error};
  }
  return {};
}

ReplaceResult ReplacingOutput::put_in_place() {
  State& state = *state_;
  // Another edit waits its turn; a program that did not may have put a
  // file of its own there meanwhile, which this edit, made from the old
  // one, must not replace.
  platform::FileFacts now = platform::describe_in(state.directory, state.name.c_str());
  bool unchanged = state.old.error == 0 ? now.error == 0 && now.identity == state.old.identity
                                        : platform::names_nothing(now.error);
  if (!unchanged) {
    discard();
    return {ReplaceStep::Changed, 0};
  }
  bool in_place = false;
  int error = qdv::put_in_place(state.temporary, state.directory, state.name, true, &in_place);
  if (error != 0 && !in_place) return {ReplaceStep::Rename, error};
  state.open = false;
  // Past this point the new archive stands where the old one did.
  if (error == 0) error = platform::sync_directory(state.directory);
  platform::unlock_editing(state.lock);
  if (error != 0) return {ReplaceStep::SyncDirectory, error};
  return {};
}

} // namespace qdv
