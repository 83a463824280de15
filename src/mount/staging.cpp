#include "mount/staging.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"
#include "qdv/temporary_file.h"

namespace qdv::mount {

namespace {

std::string identity_words(const FileIdentity& identity) {
  return std::to_string(identity.device) + " " + std::to_string(identity.index) + "\n";
}

// The identity a file of the staging directory names; false when it has
// none (never written, or cut short by a kill).
bool read_identity(const std::string& path, FileIdentity* identity) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long index = 0;
  bool read = std::fscanf(file, "%llu %llu", &device, &index) == 2;
  std::fclose(file);
  *identity = {device, index};
  return read;
}

int write_whole(const std::string& path, const std::string& text) {
  int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return errno;
  int error = 0;
  if (write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fsync(file) != 0)
    error = errno == 0 ? EIO : errno;
  close(file);
  return error;
}

void put_number(std::string& out, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    out += static_cast<char>(value >> (8 * i) & 0xFF);
}

std::uint32_t take_number(const unsigned char* at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    value |= std::uint32_t{at[i]} << (8 * i);
  return value;
}

// The parent's node and the last level of a journalled path.
bool split(const EditTree& tree, std::string_view path, std::uint32_t* parent,
           std::string_view* name) {
  std::size_t slash = path.rfind('/');
  *name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  *parent = slash == std::string_view::npos ? root_node : tree.find_path(path.substr(0, slash));
  // A journal the mount wrote names directories alone as parents.
  return *parent != no_node && tree.facts(*parent).kind == NodeKind::Directory;
}

off_t length_of(int file) {
  struct stat facts {};
  return fstat(file, &facts) == 0 ? facts.st_size : 0;
}

} // namespace

Staging::~Staging() {
  if (journal_ >= 0) close(journal_);
}

std::string Staging::path_for(const std::string& archive) {
  PlaceOfFile place = place_of_file(platform::link_target(archive));
  return place.directory + "." + place.name + "-rw";
}

StagingFound Staging::open(const std::string& archive_path, const FileIdentity& archive) {
  path_ = path_for(archive_path);
  bool made = mkdir(path_.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    error_ = errno;
    return StagingFound::Failed;
  }
  if (made) {
    if ((error_ = write_whole(path_ + "/base", identity_words(archive))) != 0)
      return StagingFound::Failed;
  }
  journal_ = ::open((path_ + "/journal").c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (journal_ < 0) {
    error_ = errno;
    return StagingFound::Failed;
  }
  if (flock(journal_, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    return errno == EWOULDBLOCK ? StagingFound::InUse : StagingFound::Failed;
  }
  // Staging files are numbered from 0; a new one after the last there.
  if (DIR* directory = opendir(path_.c_str())) {
    while (const dirent* entry = readdir(directory)) {
      char* end = nullptr;
      long number = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && number >= next_file_)
        next_file_ = static_cast<std::int32_t>(number + 1);
    }
    closedir(directory);
  }
  if (made) return StagingFound::None;
  FileIdentity seen;
  if (read_identity(path_ + "/written", &seen) && seen == archive) return StagingFound::Written;
  // A mount killed before it had said which archive it edits has changed
  // nothing yet.
  if (!read_identity(path_ + "/base", &seen)) {
    if ((error_ = write_whole(path_ + "/base", identity_words(archive))) != 0)
      return StagingFound::Failed;
    return StagingFound::Killed;
  }
  if (seen != archive) return StagingFound::Replaced;
  // A mount killed before its first change, or just after it had written
  // them all, left nothing to take in.
  struct stat journalled {};
  if (fstat(journal_, &journalled) == 0 && journalled.st_size == 0) return StagingFound::None;
  return StagingFound::Killed;
}

int Staging::make_file(std::int32_t* number) {
  *number = next_file_++;
  return ::open((path_ + "/" + std::to_string(*number)).c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

int Staging::open_file(std::int32_t number) const {
  return ::open((path_ + "/" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC);
}

void Staging::remove_file(std::int32_t number) const {
  unlink((path_ + "/" + std::to_string(number)).c_str());
}

int Staging::journal(JournalStep step, std::string_view path, std::string_view second,
                     std::int32_t staged) {
  // Each step one write of its own, its length first, so that a step cut
  // short by a kill is seen as such and left out.
  if (journal_broken_) return EIO;
  std::string record;
  std::string body;
  body += static_cast<char>(step);
  put_number(body, static_cast<std::uint32_t>(staged), 4);
  put_number(body, static_cast<std::uint32_t>(path.size()), 2);
  body += path;
  put_number(body, static_cast<std::uint32_t>(second.size()), 2);
  body += second;
  put_number(record, static_cast<std::uint32_t>(body.size()), 4);
  record += body;
  ssize_t written = write(journal_, record.data(), record.size());
  if (written == static_cast<ssize_t>(record.size())) return 0;
  int error = written >= 0 ? ENOSPC : errno != 0 ? errno : EIO;
  // Nothing of a step half written stays to be replayed.
  struct stat facts {};
  if (written > 0 &&
      (fstat(journal_, &facts) != 0 || ftruncate(journal_, facts.st_size - written) != 0)) {
    journal_broken_ = true;
  }
  return error;
}

int Staging::sync_journal() const { return fsync(journal_) == 0 ? 0 : errno; }

bool Staging::replay(EditTree& tree) {
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  off_t at = 0;
  ssize_t got = 0;
  while ((got = pread(journal_, buffer, sizeof buffer, at)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
    at += got;
  }
  std::size_t place = 0;
  while (place + 4 <= bytes.size()) {
    std::size_t size = take_number(&bytes[place], 4);
    if (size < 9 || place + 4 + size > bytes.size()) break; // cut short by a kill
    const unsigned char* body = &bytes[place + 4];
    place += 4 + size;
    auto step = static_cast<JournalStep>(body[0]);
    auto staged = static_cast<std::int32_t>(take_number(body + 1, 4));
    std::size_t first_length = take_number(body + 5, 2);
    if (7 + first_length + 2 > size) return false;
    std::string_view first(reinterpret_cast<const char*>(body + 7), first_length);
    std::size_t second_length = take_number(body + 7 + first_length, 2);
    if (9 + first_length + second_length > size) return false;
    std::string_view second(reinterpret_cast<const char*>(body + 9 + first_length), second_length);
    std::uint32_t parent = no_node;
    std::string_view name;
    if (!split(tree, first, &parent, &name)) return false;
    std::uint32_t made = no_node;
    switch (step) {
      case JournalStep::MakeDirectory:
        if (tree.make_directory(parent, name, 0755, &made) != 0) return false;
        break;
      case JournalStep::MakeFile:
        if (tree.make_file(parent, name, 0644, staged, &made) != 0) return false;
        break;
      case JournalStep::Stage: {
        std::uint32_t node = tree.find(parent, name);
        if (node == no_node) return false;
        tree.stage(node, staged, 0);
        break;
      }
      case JournalStep::Remove: {
        std::uint32_t node = tree.find(parent, name);
        if (node == no_node) return false;
        if (tree.remove(parent, name, tree.facts(node).kind == NodeKind::Directory) != 0)
          return false;
        break;
      }
      case JournalStep::Rename: {
        std::uint32_t new_parent = no_node;
        std::string_view new_name;
        std::uint32_t replaced = no_node;
        if (!split(tree, second, &new_parent, &new_name) ||
            tree.rename(parent, name, new_parent, new_name, false, &replaced) != 0)
          return false;
        break;
      }
      default:
        return false;
    }
  }
  // The journal ends with the last whole step.
  if (place != bytes.size() && ftruncate(journal_, static_cast<off_t>(place)) != 0) return false;
  // Each staged file as long as the bytes it holds now. A mount gives each
  // file a staging file of its own; two that share one would share their
  // bytes, a change to one showing in the other.
  std::vector<std::int32_t> numbers;
  for (std::uint32_t number = 0; number < tree.size(); ++number) {
    EditNode* node = tree.edited(number);
    if (node == nullptr || !node->alive || node->kind != NodeKind::File ||
        node->staged == not_staged)
      continue;
    numbers.push_back(node->staged);
    int file = open_file(node->staged);
    if (file < 0) return false;
    std::uint64_t length = static_cast<std::uint64_t>(length_of(file));
    close(file);
    node->length = length;
  }
  std::sort(numbers.begin(), numbers.end());
  return std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end();
}

int Staging::mark_written(const FileIdentity& written) const {
  return write_whole(path_ + "/written", identity_words(written));
}

int Staging::restart(const FileIdentity& written, const std::vector<std::int32_t>& unstaged) {
  // The journal emptied before the archive it was for is forgotten: a kill
  // between the two finds `written` naming the archive, and starts afresh.
  if (ftruncate(journal_, 0) != 0) return errno;
  if (int error = write_whole(path_ + "/base", identity_words(written))) return error;
  unlink((path_ + "/written").c_str());
  for (std::int32_t number : unstaged)
    remove_file(number);
  return 0;
}

void Staging::remove_all() {
  if (DIR* directory = opendir(path_.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
    for (const std::string& name : names)
      unlink((path_ + "/" + name).c_str());
  }
  if (journal_ >= 0) close(journal_);
  journal_ = -1;
  rmdir(path_.c_str());
}

} // namespace qdv::mount
