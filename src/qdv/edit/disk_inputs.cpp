// Files as members: the stored names create gives them, the lists that name
// them, and their bytes when the archive is written.
#include "edit/disk_inputs.h"

#include <algorithm>
#include <string_view>

#include "frontend/diagnostics.h"
#include "frontend/list_lines.h"
#include "frontend/plan_refusal_words.h"
#include "frontend/status.h"
#include "frontend/verdict_words.h"
#include "name_option.h"
#include "pattern_selection.h"
#include "platform/host.h"
#include "qdv/ascii_case.h"
#include "qdv/output_name.h"

namespace {

namespace platform = qdv::platform;

// Where the file of a stored name lies beneath the directory.
std::string disk_path(const std::string& directory, std::string_view stored) {
  std::string path = qdv::tree_path(stored);
  return directory == "." ? path : qdv::joined_path(directory, path);
}

} // namespace

void DiskInputs::complain_about(const std::string& subject, const std::string& reason) const {
  complain((list_line_.empty() ? subject : list_line_ + ": " + subject).c_str(), reason);
}

void DiskInputs::warn_about(const std::string& subject, const std::string& reason) const {
  warn((list_line_.empty() ? subject : list_line_ + ": " + subject).c_str(), reason);
}

// Says why the file at `path` cannot be stored as `stored`, if it cannot.
bool DiskInputs::refused(qdv::PlanRefusal refusal, const std::string& stored,
                         const std::string& path, std::uint64_t length,
                         const qdv::ArchivePlan& plan) const {
  switch (refusal) {
    case qdv::PlanRefusal::None:
      return false;
    case qdv::PlanRefusal::EmptyName:
      complain_about(path, "refused: an empty stored name");
      break;
    case qdv::PlanRefusal::NameTooLong:
      complain_about(shown(stored), name_too_long_words(stored.size()));
      break;
    case qdv::PlanRefusal::UnsafeName:
      complain_about(shown(stored), "refused: a stored name no extraction would take");
      break;
    case qdv::PlanRefusal::StoredTwice: {
      std::string earlier(plan.name(plan.index_of(stored)));
      complain_about(shown(stored),
                     "refused: stored twice (" + path + ")" +
                         (earlier == stored
                              ? ""
                              : ": the same name as " + shown(earlier) + " with A-Z folded"));
      break;
    }
    case qdv::PlanRefusal::MemberTooLarge:
      complain_about(path, member_too_large_words(length));
      break;
    case qdv::PlanRefusal::ArchiveTooLarge:
      complain_about(path, archive_too_large_words(plan.end_of_members() + length));
      break;
  }
  return true;
}

std::string DiskInputs::shown(const std::string& stored) const {
  return names_ == nullptr ? stored : shown_name(*names_, stored);
}

int DiskInputs::status_after(int status) const {
  return status == status_done && skipped_any_ ? status_incomplete : status;
}

bool DiskInputs::add(qdv::DiskFile& file) {
  // The name's refusals, and a name stored twice, are the plan's; a file
  // met in a walk is judged by what it is before its name.
  if (file.verdict == qdv::DiskVerdict::Excluded) return true;
  if (file.verdict == qdv::DiskVerdict::NotInCharset) {
    // Every such name is said before the run stops: one fix for them all.
    complain_about(file.name, unspellable_words());
    unspellable_ = true;
    return true;
  }
  if (file.verdict == qdv::DiskVerdict::ZeroByteInName) {
    complain_about(file.name, "refused: in " + names_->name() +
                                  " the name holds a zero byte, which no stored name may");
    return false;
  }
  if (file.verdict == qdv::DiskVerdict::NameRefused) {
    return !refused(file.refusal, file.stored, file.path, 0, plan_);
  }
  // (A Member's name is looked up once, as the plan adds it.)
  if (qdv::name_is_judged(file.verdict) && file.verdict != qdv::DiskVerdict::Member &&
      plan_.index_of(file.stored) != plan_.count()) {
    return !refused(qdv::PlanRefusal::StoredTwice, file.stored, file.path, 0, plan_);
  }
  // This run's own temporary, which a walk meets where the host gives it a
  // name: none of the user's files, and nothing to say.
  if (file.verdict == qdv::DiskVerdict::TheArchive && file.identity == temporary_) return true;
  if (file.verdict == qdv::DiskVerdict::TheArchive) archive_met_ = true;
  if (file.verdict != qdv::DiskVerdict::Member) {
    // What a walk meets that cannot be a member was not asked for by name:
    // it is passed over, and the archive is still the one of everything else.
    DiskFileEffect effect = effect_of(file.verdict);
    if (effect == DiskFileEffect::Stops) {
      complain_about(file.path, disk_file_words(file));
    } else {
      warn_about(file.path, disk_file_words(file));
    }
    if (effect == DiskFileEffect::Incomplete) skipped_any_ = true;
    return effect != DiskFileEffect::Stops;
  }
  const qdv::EntryRecord* old = like_ == nullptr ? nullptr : like_->find(file.stored);
  // A Member's stored name passed check_stored_name() as it was judged.
  qdv::PlanRefusal refusal = old != nullptr ? plan_.add(qdv::stored_name(*old), file.length, old)
                             : file.hashed
                                 ? plan_.add_hashed(file.stored, file.key_hash, file.length)
                                 : plan_.add_checked(file.stored, file.length);
  if (refused(refusal, file.stored, file.path, file.length, plan_)) return false;
  paths_.add(file.path);
  return true;
}

bool DiskInputs::add_started() {
  qdv::DiskFile file;
  while (tree_.next(file)) {
    if (!add(file)) return false;
  }
  return true;
}

bool DiskInputs::add_argument(std::string path) {
  // Where a backslash is no separator it belongs to a name, of the file or
  // of a directory on the way, as one met in a walk does.
  if (!qdv::host_is_windows && path.find('\\') != std::string::npos) {
    qdv::DiskFile file;
    file.path = directory_ == "." ? path : directory_ + "/" + path;
    file.verdict = qdv::DiskVerdict::BackslashInName;
    return add(file);
  }
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  if (std::size_t root = root_length(path); root > 0 && root < path.size()) {
    return add_from_root(path, root);
  }
  while (path.rfind("./", 0) == 0)
    path.erase(0, 2);
  std::string stored = path == "." ? "" : path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  tree_.start(path == "." ? directory_ : disk_path(directory_, stored), stored, true);
  return add_started();
}

std::size_t DiskInputs::root_length(const std::string& path) {
  std::size_t length = 0;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (qdv::host_is_windows && path.size() >= 2 && letter(path[0]) && path[1] == ':') length = 2;
  while (length < path.size() &&
         (path[length] == '/' || (qdv::host_is_windows && path[length] == '\\'))) {
    ++length;
  }
  return length;
}

// A path from the root (or a drive) is read where it is, -C or not, and
// stored from below its root, as tar stores one: a stored name that begins
// with a separator or a drive is one no extraction takes. Said once a run.
bool DiskInputs::add_from_root(const std::string& path, std::size_t root) {
  if (!root_noticed_) complain("removing leading '" + path.substr(0, root) + "' from stored names");
  root_noticed_ = true;
  std::string stored = path.substr(root);
  std::replace(stored.begin(), stored.end(), '/', '\\');
  tree_.start(path, stored, true);
  return add_started();
}

namespace {

// A LIST's line as a name or glob: without the CR of a CR LF line end.
void without_line_end(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

} // namespace

bool DiskInputs::add_list(const std::string& list, bool null_separated) {
  ListLines lines(list, null_separated ? '\0' : '\n');
  if (!lines.open()) return false;
  // Each entry is added as it is read: a list may come down a pipe.
  for (std::string entry; lines.next(entry);) {
    if (!null_separated) without_line_end(entry);
    if (entry.empty()) continue; // empty lines are skipped
    list_line_ = lines.place();
    if (entry.find('\0') != std::string::npos) {
      // Cut at its NUL, the name would be another's, or nobody's.
      complain(list_line_.c_str(), "refused: a NUL byte in the line (--null reads a list of "
                                   "names that end in NUL bytes)");
      return false;
    }
    std::replace(entry.begin(), entry.end(), '/', '\\');
    tree_.start(disk_path(directory_, entry), entry, false);
    if (!add_started()) return false;
  }
  list_line_.clear();
  return lines.ended();
}

bool DiskInputs::exclude_all(const std::vector<std::string>& patterns,
                             const std::vector<std::string>& files) {
  return read_exclusions(patterns, files, rules_.excluded);
}

bool DiskInputs::add_all(const std::vector<CreateInput>& inputs, bool null_separated) {
  for (const CreateInput& input : inputs) {
    bool added = input.is_list ? add_list(input.name, null_separated) : add_argument(input.name);
    if (!added) return false;
  }
  return !unspellable_;
}

// A name with no spelling in the stored names' set: the set --names gives,
// or without one the host's own, which a Windows walk met a name beyond.
std::string DiskInputs::unspellable_words() const {
  std::string set =
      names_ != nullptr && names_->converts() ? names_->name() : platform::names_encoding();
  std::string words = "refused: not representable in " + set;
  if (qdv::fold_ascii_case(set) != "utf-8") words += "; try --names=UTF-8";
  return words;
}

int abandoned(ArchiveOutput& out) {
  // Gone before an interrupt ends the run, where no destructor would run.
  out.discard();
  if (platform::interrupt_requested()) platform::end_as_interrupted();
  return status_trouble;
}

qdv::MemberBytes DiskMembers::open(std::uint32_t first, std::uint32_t last, unsigned worker) {
  std::uint32_t from = input(first);
  if (from == not_an_input) {
    return kept_ == nullptr ? qdv::MemberBytes{} : kept_->open(first, last, worker);
  }
  // A file on disk is its own bytes from 0, opened with no look at it: the
  // writer reads a byte past its planned length to see that it is still
  // that long, which one call of the host's more would otherwise ask.
  qdv::MemberBytes bytes;
  std::string& path = paths_[worker];
  inputs_.copy_path(from, &path);
  bytes.host_error = lookups_[worker].open_unexamined(path, &bytes.file);
  bytes.opened = bytes.owned = bytes.unexamined = bytes.host_error == 0;
  bytes.length = inputs_.plan().length(from);
  return bytes;
}

bool written_or_complain(const qdv::WriteResult& written, const DiskMembers* disk,
                         const DiskInputs* inputs, const std::string& archive) {
  auto source = [&]() -> std::string {
    std::uint32_t input = disk == nullptr ? not_an_input : disk->input(written.member);
    return input == not_an_input || inputs == nullptr ? archive : inputs->path(input);
  };
  switch (written.outcome) {
    case qdv::WriteOutcome::Written:
      return true;
    case qdv::WriteOutcome::OutputFailed:
      complain(archive.c_str(), "cannot write: " + qdv::describe_host_error(written.host_error));
      break;
    case qdv::WriteOutcome::SourceFailed:
      complain(source().c_str(), "gone while the archive was written");
      break;
    case qdv::WriteOutcome::SourceChanged:
      complain(source().c_str(), "changed while the archive was written");
      break;
    case qdv::WriteOutcome::Interrupted:
      break;
  }
  return false;
}

bool inputs_given_or_complain(const char* command, const std::vector<CreateInput>& inputs) {
  if (!inputs.empty()) return true;
  complain(std::string(command) + ": nothing to store: name PATHs or give -T LIST");
  return false;
}
