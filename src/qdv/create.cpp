// qdv create: an archive from files, in the order given, written to a
// temporary file beside ARCHIVE and renamed over it only when complete, so
// that a failure never leaves a half-written archive where a good one stood.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "diagnostics.h"
#include "platform/host.h"
#include "qdv/entry_table.h"
#include "qdv/layout.h"
#include "qdv/output_name.h"
#include "qdv/temporary_file.h"
#include "status.h"

namespace {

namespace fs = std::filesystem;
namespace platform = qdv::platform;

// One member as planned: its stored name in the arena, where it goes.
struct Planned {
  std::uint32_t name_at;
  std::uint32_t name_length;
  std::uint32_t offset;
  std::uint32_t length;
};

// Everything is planned, and everything the format cannot hold refused,
// before a byte is written. Names sit end to end in one arena, so that the
// plan of 20,000 members takes about a megabyte.
class Plan {
public:
  Plan(std::string directory, qdv::FileIdentity archive, bool has_archive,
       qdv::FileIdentity temporary)
      : directory_(std::move(directory)), archive_(archive), has_archive_(has_archive),
        temporary_(temporary) {}

  // Adds the file at `path` (beneath the directory) under `stored`.
  bool add(const std::string& stored, const std::string& path);
  // Adds what a PATH argument names: a file, or a directory walked in byte
  // order of its entries' names.
  bool add_argument(std::string path);

  const std::vector<Planned>& members() const { return members_; }
  std::string name_of(const Planned& member) const {
    return names_.substr(member.name_at, member.name_length);
  }
  std::string disk_path(const std::string& stored) const;

private:
  bool walk(const std::string& path, const std::string& stored_prefix);

  std::string directory_;
  qdv::FileIdentity archive_;
  bool has_archive_;
  qdv::FileIdentity temporary_;
  std::string names_;
  std::vector<Planned> members_;
  std::unordered_multimap<std::uint64_t, std::uint32_t> by_hash_;
  std::uint64_t next_offset_ = qdv::archive_header_size;
};

std::uint64_t hash_of(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
  for (unsigned char byte : bytes)
    hash = (hash ^ byte) * 0x100000001b3ull;
  return hash;
}

std::string Plan::disk_path(const std::string& stored) const {
  std::string path = stored;
  if (!qdv::host_is_windows) std::replace(path.begin(), path.end(), '\\', '/');
  return directory_ == "." ? path : directory_ + "/" + path;
}

bool Plan::add(const std::string& stored, const std::string& path) {
  if (stored.empty()) {
    complain(path.c_str(), "refused: an empty stored name");
    return false;
  }
  if (stored.size() > qdv::longest_stored_name) {
    complain(stored + ": refused: a stored name of " + std::to_string(stored.size()) +
             " bytes (at most 255 fit)");
    return false;
  }
  qdv::TreePath tree =
      qdv::split_tree_name(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
  if (tree.verdict != qdv::TreeVerdict::Safe) {
    complain(stored + ": refused: a stored name no extraction would take");
    return false;
  }
  platform::FileFacts facts = platform::describe_path(path.c_str());
  if (facts.error != 0) {
    complain(path.c_str(), qdv::describe_host_error(facts.error));
    return false;
  }
  if (facts.kind != platform::FileKind::Plain) {
    complain(path.c_str(), "refused: not a plain file");
    return false;
  }
  std::uint64_t length = facts.length;
  if ((has_archive_ && facts.identity == archive_) || facts.identity == temporary_) {
    complain(path.c_str(), "the archive being written; left out");
    return true;
  }
  if (length > qdv::largest_field_value) {
    complain(path.c_str(), "refused: " + std::to_string(length) +
                               " bytes, more than a member holds (4294967295)");
    return false;
  }
  if (next_offset_ > qdv::largest_field_value) {
    complain(path.c_str(), "refused: the archive would be more than " +
                               std::to_string(next_offset_ + length) +
                               " bytes, and members must start within its first 4294967295");
    return false;
  }
  std::uint64_t hash = hash_of(stored);
  auto [first, last] = by_hash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    if (name_of(members_[it->second]) == stored) {
      complain(stored + ": refused: stored twice (" + path + ")");
      return false;
    }
  }
  by_hash_.emplace(hash, static_cast<std::uint32_t>(members_.size()));
  members_.push_back(
      {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(stored.size()),
       static_cast<std::uint32_t>(next_offset_), static_cast<std::uint32_t>(length)});
  names_ += stored;
  next_offset_ += length;
  return true;
}

bool Plan::walk(const std::string& path, const std::string& stored_prefix) {
  std::error_code error;
  // Each name with whether it is a real directory, as the listing says it
  // (no call a name); a link is followed to a plain file or refused.
  std::vector<std::pair<std::string, bool>> names;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    bool real_directory = !it->is_symlink(error) && it->is_directory(error);
    names.emplace_back(it->path().filename().string(), real_directory);
  }
  if (error) {
    complain(path.c_str(), error.message());
    return false;
  }
  std::sort(names.begin(), names.end()); // byte order
  for (const auto& [name, is_directory] : names) {
    std::string child = path + "/" + name;
    std::string stored = stored_prefix.empty() ? name : stored_prefix + "\\" + name;
    if (is_directory) {
      if (!walk(child, stored)) return false;
    } else if (!add(stored, child)) {
      return false;
    }
  }
  return true;
}

bool Plan::add_argument(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  while (path.rfind("./", 0) == 0)
    path.erase(0, 2);
  std::string stored = path == "." ? "" : path;
  std::replace(stored.begin(), stored.end(), '/', '\\');
  std::string disk = path == "." ? directory_ : disk_path(stored);
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(disk, error))) return walk(disk, stored);
  return add(stored, disk);
}

// The lines of LIST, each a stored name with `\` or `/` between levels.
bool read_list(const std::string& list, std::vector<std::string>& lines) {
  FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (in == nullptr) {
    complain(list.c_str(), qdv::describe_host_error(errno));
    return false;
  }
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  if (in != stdin) std::fclose(in);
  return true;
}

// Writes the planned archive into `out`: header, members in order, table.
bool write_archive(const Plan& plan, qdv::File out, const std::string& archive) {
  auto cannot_write = [&](int error) {
    complain(archive.c_str(), "cannot write: " + qdv::describe_host_error(error));
    return false;
  };
  qdv::ArchiveHeader header =
      qdv::make_archive_header(static_cast<std::uint32_t>(plan.members().size()));
  if (int error = platform::write_all(out, header.bytes, sizeof header.bytes))
    return cannot_write(error);
  for (const Planned& member : plan.members()) {
    std::string path = plan.disk_path(plan.name_of(member));
    platform::OpenedFile in = platform::open_for_reading(path.c_str());
    if (in.facts.error != 0 || in.facts.kind != platform::FileKind::Plain) {
      complain(path.c_str(), "gone while the archive was written");
      return false;
    }
    platform::Moved moved = platform::copy_range(in.file, 0, out, member.length);
    platform::close_file(in.file);
    if (platform::interrupt_requested()) return false;
    if (moved.write_error != 0) return cannot_write(moved.write_error);
    if (moved.bytes != member.length || in.facts.length != member.length) {
      complain(path.c_str(), "changed while the archive was written");
      return false;
    }
  }
  std::vector<qdv::EntryRecord> block;
  block.reserve(qdv::table_block_records);
  auto flush = [&] {
    int error =
        block.empty() ? 0 : platform::write_all(out, block.data(), block.size() * sizeof block[0]);
    block.clear();
    return error;
  };
  for (const Planned& member : plan.members()) {
    std::string name = plan.name_of(member);
    block.push_back(qdv::make_entry_record(name.data(), name.size(), member.offset, member.length));
    if (block.size() == qdv::table_block_records) {
      if (int error = flush()) return cannot_write(error);
    }
  }
  if (int error = flush()) return cannot_write(error);
  return true;
}

} // namespace

int run_create(const CreateOptions& options) {
  if (options.paths.empty() && options.files_from.empty()) {
    complain("create: nothing to store: name PATHs or give -T LIST");
    return status_trouble;
  }
  // The file the archive will replace is never one of its members.
  platform::OpenedFile existing = platform::open_for_reading(options.archive.c_str());
  bool has_archive = existing.facts.error == 0 && existing.facts.kind == platform::FileKind::Plain;
  if (has_archive) platform::close_file(existing.file);

  qdv::TemporaryFile beside = qdv::create_temporary_beside(options.archive);
  if (beside.host_error != 0) {
    complain(options.archive.c_str(), qdv::describe_host_error(beside.host_error));
    return status_trouble;
  }
  qdv::File out = beside.file;
  const std::string& temporary = beside.path;
  qdv::FileIdentity temporary_identity = platform::facts_of(out).identity;
  auto abandon = [&] {
    platform::close_file(out);
    platform::remove_file(platform::current_directory(), temporary.c_str());
    if (platform::interrupt_requested()) platform::end_as_interrupted();
    return status_trouble;
  };

  Plan plan(options.directory, existing.facts.identity, has_archive, temporary_identity);
  if (!options.files_from.empty()) {
    std::vector<std::string> lines;
    if (!read_list(options.files_from, lines)) return abandon();
    for (std::string& line : lines) {
      std::replace(line.begin(), line.end(), '/', '\\');
      if (!plan.add(line, plan.disk_path(line))) return abandon();
    }
  }
  for (const std::string& path : options.paths) {
    if (!plan.add_argument(path)) return abandon();
  }
  if (!write_archive(plan, out, options.archive)) return abandon();
  if (int error = platform::close_file(out)) {
    complain(options.archive.c_str(), "cannot write: " + qdv::describe_host_error(error));
    platform::remove_file(platform::current_directory(), temporary.c_str());
    return status_trouble;
  }
  int error = platform::interrupt_requested()
                  ? 0
                  : platform::replace_file(temporary.c_str(), options.archive.c_str());
  if (platform::interrupt_requested() || error != 0) {
    if (!platform::interrupt_requested()) {
      complain(options.archive.c_str(), qdv::describe_host_error(error));
    }
    platform::remove_file(platform::current_directory(), temporary.c_str());
    if (platform::interrupt_requested()) platform::end_as_interrupted();
    return status_trouble;
  }
  return status_done;
}
