// Files as members: the stored names create gives them, the lists that name
// them, and their bytes when the archive is written.
#include "edit/disk_inputs.h"

#include <algorithm>
#include <string_view>

#include "frontend/diagnostics.h"
#include "frontend/plan_refusal_words.h"
#include "frontend/status.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/name_pattern.h"

namespace {

namespace platform = qdv::platform;

// Where the file of a stored name lies beneath the directory.
std::string disk_path(const std::string& directory, std::string_view stored) {
  std::string path(stored);
  if (!qdv::host_is_windows) std::replace(path.begin(), path.end(), '\\', '/');
  return directory == "." ? path : directory + "/" + path;
}

} // namespace

void DiskInputs::complain_about(const std::string& subject, const std::string& reason) const {
  complain((list_line_.empty() ? subject : list_line_ + ": " + subject).c_str(), reason);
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

bool DiskInputs::excluded(const std::string& stored) const {
  if (excluded_.empty()) return false;
  // The name and each of its directories: a file given by a name below an
  // excluded directory goes as it would from a walk.
  const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data());
  for (std::size_t end = 1; end <= stored.size(); ++end) {
    if (end < stored.size() && stored[end] != '\\' && stored[end] != '/') continue;
    for (const std::string& pattern : excluded_) {
      if (qdv::name_matches_pattern(pattern, bytes, end)) return true;
    }
  }
  return false;
}

int DiskInputs::status_after(int status) const {
  return status == status_done && skipped_any_ ? status_incomplete : status;
}

bool DiskInputs::add(const std::string& name, const std::string& path, bool met_in_walk) {
  platform::FileFacts facts = lookup_.describe(path);
  // What a walk meets was not asked for by name: what cannot be a member is
  // passed over, and the archive is still the one of everything else.
  if (met_in_walk && facts.error == 0 && facts.kind != platform::FileKind::Plain) {
    complain_about(path, facts.kind == platform::FileKind::Directory
                             ? "a symbolic link to a directory, not walked; left out"
                             : "not a plain file (a FIFO, a device or a socket); left out");
    skipped_any_ = true;
    return true;
  }
  // The name first: a refused name is reported whatever stands at the path.
  std::string stored = name;
  if (names_ != nullptr && names_->converts() &&
      names_->to_stored(name, stored) != qdv::NameConversion::Converted) {
    complain_about(name, "refused: a name " + names_->name() + " cannot hold");
    return false;
  }
  qdv::PlanRefusal by_name = qdv::check_stored_name(stored);
  if (by_name == qdv::PlanRefusal::None && plan_.index_of(stored) != plan_.count()) {
    by_name = qdv::PlanRefusal::StoredTwice;
  }
  if (refused(by_name, stored, path, 0, plan_)) return false;
  if (facts.error != 0) {
    complain_about(path, qdv::describe_host_error(facts.error));
    return false;
  }
  if (facts.kind != platform::FileKind::Plain) {
    complain_about(path, "refused: not a plain file");
    return false;
  }
  if (has_archive_ && facts.identity == archive_) {
    complain_about(path, "the archive being written; left out");
    skipped_any_ = true;
    archive_met_ = true;
    return true;
  }
  // This run's own temporary, which a walk meets where the host gives it a
  // name: none of the user's files, and nothing to say.
  if (facts.identity == temporary_) return true;
  const qdv::EntryRecord* old = like_ == nullptr ? nullptr : like_->find(stored);
  qdv::PlanRefusal refusal = old == nullptr
                                 ? plan_.add(stored, facts.length)
                                 : plan_.add(LikeArchive::name_of(*old), facts.length, old);
  if (refused(refusal, stored, path, facts.length, plan_)) return false;
  paths_.push_back(path);
  return true;
}

bool DiskInputs::walk(const std::string& path, const std::string& stored_prefix) {
  // Each name with whether it is a real directory, as the listing says it
  // (no call a name); a link is followed to a plain file or refused.
  std::vector<platform::DirectoryEntry> entries;
  if (int error = platform::list_directory(path.c_str(), &entries)) {
    complain(path.c_str(), qdv::describe_host_error(error));
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; }); // byte order
  for (const platform::DirectoryEntry& entry : entries) {
    std::string child = path + "/" + entry.name;
    std::string stored = stored_prefix.empty() ? entry.name : stored_prefix + "\\" + entry.name;
    if (excluded(stored)) continue; // a directory with all beneath it
    if (entry.is_directory) {
      if (!walk(child, stored)) return false;
    } else if (entry.name.find('\\') != std::string::npos) {
      return refuse_backslash(child);
    } else if (!add(stored, child, true)) {
      return false;
    }
  }
  return true;
}

bool DiskInputs::refuse_backslash(const std::string& path) const {
  // Stored, it would name another file: its backslash would be a level.
  complain(path.c_str(), "refused: a backslash in the file's name, which a stored name takes for "
                         "a directory level");
  return false;
}

bool DiskInputs::add_argument(std::string path) {
  // Where a backslash is no separator it belongs to a name, of the file or
  // of a directory on the way, as one met in a walk does.
  if (!qdv::host_is_windows && path.find('\\') != std::string::npos) {
    return refuse_backslash(directory_ == "." ? path : directory_ + "/" + path);
  }
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  while (path.rfind("./", 0) == 0)
    path.erase(0, 2);
  std::string stored = path == "." ? "" : path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  if (!stored.empty() && excluded(stored)) return true;
  std::string disk = path == "." ? directory_ : disk_path(directory_, stored);
  if (platform::is_directory_itself(disk.c_str())) return walk(disk, stored);
  return add(stored, disk);
}

namespace {

// The entries of LIST: lines, or with --null names ending in NUL bytes,
// each with its place in the list.
struct ListEntry {
  std::uint64_t line;
  std::string text;
};

bool read_list(const std::string& list, bool null_separated, std::vector<ListEntry>& entries) {
  qdv::File in = platform::standard_input();
  if (int error = list == "-" ? 0 : platform::open_sequential(list.c_str(), &in)) {
    complain(list.c_str(), qdv::describe_host_error(error));
    return false;
  }
  const char separator = null_separated ? '\0' : '\n';
  ListEntry entry{1, {}};
  auto end_entry = [&] {
    if (!null_separated && !entry.text.empty() && entry.text.back() == '\r') entry.text.pop_back();
    if (!entry.text.empty()) entries.push_back(entry); // empty lines are skipped
    entry = {entry.line + 1, {}};
  };
  char buffer[16 * 1024];
  // A failed read ends the list as its end does, as it always has.
  for (std::int64_t got; (got = platform::read_next(in, buffer, sizeof buffer)) > 0;) {
    for (char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
      if (c == separator) {
        end_entry();
      } else {
        entry.text += c;
      }
    }
  }
  end_entry(); // a last line with no newline is kept
  if (list != "-") platform::close_file(in);
  return true;
}

} // namespace

bool DiskInputs::add_list(const std::string& list, bool null_separated) {
  std::vector<ListEntry> entries;
  if (!read_list(list, null_separated, entries)) return false;
  const std::string name = list == "-" ? "standard input" : list;
  for (ListEntry& entry : entries) {
    list_line_ = name + ":" + std::to_string(entry.line);
    if (entry.text.find('\0') != std::string::npos) {
      // Cut at its NUL, the name would be another's, or nobody's.
      complain(list_line_.c_str(), "refused: a NUL byte in the line (--null reads a list of "
                                   "names that end in NUL bytes)");
      return false;
    }
    std::replace(entry.text.begin(), entry.text.end(), '/', '\\');
    if (excluded(entry.text)) continue;
    if (!add(entry.text, disk_path(directory_, entry.text))) return false;
  }
  list_line_.clear();
  return true;
}

bool DiskInputs::exclude_all(const std::vector<std::string>& patterns,
                             const std::vector<std::string>& files) {
  excluded_ = patterns;
  for (const std::string& file : files) {
    std::vector<ListEntry> lines;
    if (!read_list(file, false, lines)) return false;
    for (ListEntry& line : lines)
      excluded_.push_back(std::move(line.text));
  }
  return true;
}

bool DiskInputs::add_all(const std::vector<CreateInput>& inputs, bool null_separated) {
  for (const CreateInput& input : inputs) {
    bool added = input.is_list ? add_list(input.name, null_separated) : add_argument(input.name);
    if (!added) return false;
  }
  return true;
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
  // A file on disk is its own bytes from 0; the host closes what is not
  // a plain file.
  platform::OpenedFile in = lookups_[worker].open_for_reading(inputs_.path(from));
  bool opened = in.facts.error == 0 && in.facts.kind == platform::FileKind::Plain;
  return {in.file, 0, in.facts.length, opened, opened, in.facts.error};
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
