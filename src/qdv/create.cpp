// qdv create: an archive from files, in the order given, written to a
// temporary file beside ARCHIVE and renamed over it only when complete, so
// that a failure never leaves a half-written archive where a good one stood.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "archive_output.h"
#include "commands.h"
#include "diagnostics.h"
#include "platform/host.h"
#include "qdv/archive_writer.h"
#include "status.h"

namespace {

namespace platform = qdv::platform;

// Where the file of a stored name lies beneath the directory.
std::string disk_path(const std::string& directory, std::string_view stored) {
  std::string path(stored);
  if (!qdv::host_is_windows) std::replace(path.begin(), path.end(), '\\', '/');
  return directory == "." ? path : directory + "/" + path;
}

// Says why the file at `path` cannot be stored as `stored`, if it cannot.
bool refused(qdv::PlanRefusal refusal, const std::string& stored, const std::string& path,
             std::uint64_t length, const qdv::ArchivePlan& plan) {
  switch (refusal) {
    case qdv::PlanRefusal::None:
      return false;
    case qdv::PlanRefusal::EmptyName:
      complain(path.c_str(), "refused: an empty stored name");
      break;
    case qdv::PlanRefusal::NameTooLong:
      complain(stored + ": refused: a stored name of " + std::to_string(stored.size()) +
               " bytes (at most 255 fit)");
      break;
    case qdv::PlanRefusal::UnsafeName:
      complain(stored + ": refused: a stored name no extraction would take");
      break;
    case qdv::PlanRefusal::StoredTwice:
      complain(stored + ": refused: stored twice (" + path + ")");
      break;
    case qdv::PlanRefusal::MemberTooLarge:
      complain(path.c_str(), "refused: " + std::to_string(length) +
                                 " bytes, more than a member holds (4294967295)");
      break;
    case qdv::PlanRefusal::ArchiveTooLarge:
      complain(path.c_str(), "refused: the archive would be more than " +
                                 std::to_string(plan.end_of_members() + length) +
                                 " bytes, and members must start within its first 4294967295");
      break;
  }
  return true;
}

// The files named on the command line or in the list, planned as members.
class Inputs {
public:
  Inputs(std::string directory, qdv::FileIdentity archive, bool has_archive,
         qdv::FileIdentity temporary)
      : directory_(std::move(directory)), archive_(archive), has_archive_(has_archive),
        temporary_(temporary) {}

  // Adds the file at `path` (beneath the directory) under `stored`.
  bool add(const std::string& stored, const std::string& path);
  // Adds what a PATH argument names: a file, or a directory walked in byte
  // order of its entries' names.
  bool add_argument(std::string path);

  const qdv::ArchivePlan& plan() const { return plan_; }

private:
  bool walk(const std::string& path, const std::string& stored_prefix);

  std::string directory_;
  qdv::FileIdentity archive_;
  bool has_archive_;
  qdv::FileIdentity temporary_;
  qdv::ArchivePlan plan_;
};

bool Inputs::add(const std::string& stored, const std::string& path) {
  // The name first: a refused name is reported whatever stands at the path.
  if (refused(qdv::check_stored_name(stored), stored, path, 0, plan_)) return false;
  platform::FileFacts facts = platform::describe_path(path.c_str());
  if (facts.error != 0) {
    complain(path.c_str(), qdv::describe_host_error(facts.error));
    return false;
  }
  if (facts.kind != platform::FileKind::Plain) {
    complain(path.c_str(), "refused: not a plain file");
    return false;
  }
  if ((has_archive_ && facts.identity == archive_) || facts.identity == temporary_) {
    complain(path.c_str(), "the archive being written; left out");
    return true;
  }
  return !refused(plan_.add(stored, facts.length), stored, path, facts.length, plan_);
}

bool Inputs::walk(const std::string& path, const std::string& stored_prefix) {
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
    if (entry.is_directory) {
      if (!walk(child, stored)) return false;
    } else if (!add(stored, child)) {
      return false;
    }
  }
  return true;
}

bool Inputs::add_argument(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  while (path.rfind("./", 0) == 0)
    path.erase(0, 2);
  std::string stored = path == "." ? "" : path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  std::string disk = path == "." ? directory_ : disk_path(directory_, stored);
  if (platform::is_directory_itself(disk.c_str())) return walk(disk, stored);
  return add(stored, disk);
}

// The members' bytes from the files they were planned from, which must still
// be there and of the planned length.
class DiskMembers : public qdv::MemberSource {
public:
  explicit DiskMembers(const std::string& directory) : directory_(directory) {}

  qdv::MemberCopy copy(const qdv::ArchivePlan& plan, std::uint32_t index, qdv::File out) override {
    std::string path = disk_path(directory_, plan.name(index));
    platform::OpenedFile in = platform::open_for_reading(path.c_str());
    if (in.facts.error != 0 || in.facts.kind != platform::FileKind::Plain) {
      return {0, qdv::WriteOutcome::SourceFailed, in.facts.error};
    }
    platform::Moved moved = platform::copy_range(in.file, 0, out, plan.length(index));
    platform::close_file(in.file);
    if (platform::interrupt_requested()) return {0, qdv::WriteOutcome::Interrupted, 0};
    if (moved.write_error != 0) return {0, qdv::WriteOutcome::OutputFailed, moved.write_error};
    if (in.facts.length != plan.length(index)) return {0, qdv::WriteOutcome::SourceChanged, 0};
    return {moved.bytes};
  }

private:
  const std::string& directory_;
};

// Says what stopped the writing, if anything did.
bool written_or_complain(const qdv::WriteResult& written, const qdv::ArchivePlan& plan,
                         const std::string& directory, const std::string& archive) {
  switch (written.outcome) {
    case qdv::WriteOutcome::Written:
      return true;
    case qdv::WriteOutcome::OutputFailed:
      complain(archive.c_str(), "cannot write: " + qdv::describe_host_error(written.host_error));
      break;
    case qdv::WriteOutcome::SourceFailed:
      complain(disk_path(directory, plan.name(written.member)).c_str(),
               "gone while the archive was written");
      break;
    case qdv::WriteOutcome::SourceChanged:
      complain(disk_path(directory, plan.name(written.member)).c_str(),
               "changed while the archive was written");
      break;
    case qdv::WriteOutcome::Interrupted:
      break;
  }
  return false;
}

// The lines of LIST, each a stored name with `\` or `/` between levels.
bool read_list(const std::string& list, std::vector<std::string>& lines) {
  qdv::File in = platform::standard_input();
  if (int error = list == "-" ? 0 : platform::open_sequential(list.c_str(), &in)) {
    complain(list.c_str(), qdv::describe_host_error(error));
    return false;
  }
  std::string line;
  char buffer[16 * 1024];
  // A failed read ends the list as its end does, as it always has.
  for (std::int64_t got; (got = platform::read_next(in, buffer, sizeof buffer)) > 0;) {
    for (char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  if (list != "-") platform::close_file(in);
  return true;
}

} // namespace

int run_create(const CreateOptions& options) {
  if (options.paths.empty() && options.files_from.empty()) {
    complain("create: nothing to store: name PATHs or give -T LIST");
    return status_trouble;
  }
  ArchiveOutput out;
  if (!out.open(options.archive)) return status_trouble;
  auto abandon = [] {
    if (platform::interrupt_requested()) platform::end_as_interrupted();
    return status_trouble;
  };

  // The file the archive will replace is never one of its members.
  Inputs inputs(options.directory, out.replaced(), out.replaces(), out.identity());
  if (!options.files_from.empty()) {
    std::vector<std::string> lines;
    if (!read_list(options.files_from, lines)) return abandon();
    for (std::string& line : lines) {
      std::replace(line.begin(), line.end(), '/', '\\');
      if (!inputs.add(line, disk_path(options.directory, line))) return abandon();
    }
  }
  for (const std::string& path : options.paths) {
    if (!inputs.add_argument(path)) return abandon();
  }
  DiskMembers members(options.directory);
  qdv::WriteResult written = qdv::write_archive(inputs.plan(), members, out.file());
  if (!written_or_complain(written, inputs.plan(), options.directory, options.archive)) {
    return abandon();
  }
  return out.commit() ? status_done : status_trouble;
}
