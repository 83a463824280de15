#include "qdv/temporary_file.h"

#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/host.h"

namespace qdv {
namespace {

// Long enough to tell whose temporary it is, short enough that the hidden
// name stays within the 255 bytes a directory entry takes.
constexpr std::size_t kept_of_name = 200;

// A hidden name for a file on its way to `name`: the process number and a
// count make it, so that one taken meanwhile by another program only costs
// another try. Workers writing members at once share the count.
std::string hidden_name_for(const std::string& name) {
  static std::atomic<unsigned> serial = 0;
  std::string hidden = ".";
  hidden.append(name, 0, kept_of_name);
  hidden += '.';
  hidden += std::to_string(platform::process_id());
  hidden += '-';
  hidden += std::to_string(serial++);
  return hidden;
}

bool all_digits(const std::string& text, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// A hidden name read back: the part of the name it was for, and the
// process that made it; false for any other name.
bool read_hidden_name(const std::string& hidden, std::string* kept, unsigned long* process) {
  std::size_t dash = hidden.rfind('-');
  if (hidden.size() < 5 || hidden[0] != '.' || dash == std::string::npos ||
      !all_digits(hidden, dash + 1, hidden.size())) {
    return false;
  }
  std::size_t dot = hidden.rfind('.', dash);
  // Ten digits hold every number a process has, and no more.
  if (dot == std::string::npos || dot < 2 || dash - dot - 1 > 10 ||
      !all_digits(hidden, dot + 1, dash)) {
    return false;
  }
  std::uint64_t number = 0;
  for (std::size_t i = dot + 1; i < dash; ++i)
    number = number * 10 + static_cast<unsigned>(hidden[i] - '0');
  if (number > std::numeric_limits<unsigned long>::max()) return false;
  *kept = hidden.substr(1, dot - 1);
  *process = static_cast<unsigned long>(number);
  return true;
}

constexpr int attempts = 100;

// Gives the unnamed `file` the name `name` over what stands there. A link
// cannot replace a name; a rename can, in one step, from a hidden name the
// file has for no longer than that.
int link_over(File file, const Directory& directory, const std::string& name) {
  int error = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string hidden = hidden_name_for(name);
    error = platform::link_unnamed_file(file, directory, hidden.c_str());
    if (platform::names_something(error)) continue;
    if (error != 0) return error;
    error = platform::rename_in(directory, hidden.c_str(), name.c_str(), true);
    if (error != 0) platform::remove_file(directory, hidden.c_str());
    return error;
  }
  return error;
}

} // namespace

TemporaryFile create_temporary_file(const Directory& directory, const std::string& name,
                                    unsigned mode) {
  TemporaryFile temporary;
  platform::NewFile unnamed = platform::create_unnamed_file(directory, mode);
  if (unnamed.error == 0) {
    temporary.file = unnamed.file;
    return temporary;
  }
  for (int attempt = 0; attempt < attempts; ++attempt) {
    temporary.hidden_name = hidden_name_for(name);
    platform::NewFile made =
        platform::create_new_file(directory, temporary.hidden_name.c_str(), mode);
    temporary.host_error = made.error;
    if (made.error == 0) {
      temporary.file = made.file;
      return temporary;
    }
    if (!made.exists) break;
  }
  temporary.hidden_name.clear();
  return temporary;
}

int put_in_place(TemporaryFile& temporary, const Directory& directory, const std::string& name,
                 bool replace, bool* in_place) {
  if (in_place != nullptr) *in_place = false;
  if (!temporary.hidden_name.empty()) {
    // Closed first: a write the file system reports only at the close never
    // reaches the name, and Windows renames no file that is open.
    if (temporary.file.handle != -1) {
      int closed = platform::close_file(temporary.file);
      temporary.file = {};
      if (closed != 0) return closed;
    }
    int error =
        platform::rename_in(directory, temporary.hidden_name.c_str(), name.c_str(), replace);
    if (error == 0) temporary.hidden_name.clear();
    if (error == 0 && in_place != nullptr) *in_place = true;
    return error;
  }
  int error = replace ? link_over(temporary.file, directory, name)
                      : platform::link_unnamed_file(temporary.file, directory, name.c_str());
  if (error != 0) return error;
  // An unnamed file must be open to take its name, so a write reported only
  // at the close takes the name away again where nothing stood; over a file
  // it replaced, which is gone by then, it stays, and the error says so.
  if (in_place != nullptr) *in_place = true;
  error = platform::close_file(temporary.file);
  temporary.file = {};
  if (error != 0 && !replace) {
    platform::remove_file(directory, name.c_str());
    if (in_place != nullptr) *in_place = false;
  }
  return error;
}

void discard_temporary_file(TemporaryFile& temporary, const Directory& directory) {
  if (temporary.file.handle != -1) platform::close_file(temporary.file);
  temporary.file = {};
  if (!temporary.hidden_name.empty())
    platform::remove_file(directory, temporary.hidden_name.c_str());
  temporary.hidden_name.clear();
}

Leftovers::InDirectory* Leftovers::listing(const Directory& directory) {
  platform::FileFacts facts = platform::describe_directory(directory);
  if (facts.error != 0) return nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  auto [place, first_time] = listed_.try_emplace({facts.identity.device, facts.identity.index});
  if (first_time) {
    std::vector<std::string> names;
    platform::list_names_in(directory, &names);
    for (std::string& entry : names) {
      std::string kept;
      unsigned long process = 0;
      if (read_hidden_name(entry, &kept, &process)) place->second.found.emplace(kept, entry);
    }
    place->second.left = place->second.found.size();
  }
  return &place->second;
}

std::vector<std::string> Leftovers::remove_for(const Directory& directory,
                                               const std::string& name) {
  InDirectory* listed = listing(directory);
  if (listed == nullptr) return {};
  return remove_for(*listed, directory, name);
}

std::vector<std::string> Leftovers::remove_for(InDirectory& listed, const Directory& directory,
                                               const std::string& name) {
  std::vector<std::string> removed;
  if (listed.left == 0) return removed;
  std::vector<std::string> candidates;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Taken out, so that no other worker tries them too.
    auto [from, to] = listed.found.equal_range(name.substr(0, kept_of_name));
    for (auto it = from; it != to; ++it)
      candidates.push_back(it->second);
    listed.found.erase(from, to);
    listed.left = listed.found.size();
  }
  for (const std::string& hidden : candidates) {
    std::string kept;
    unsigned long process = 0;
    read_hidden_name(hidden, &kept, &process);
    if (!platform::process_ended(process)) continue;
    if (platform::remove_file(directory, hidden.c_str()) == 0) removed.push_back(hidden);
  }
  return removed;
}

PlaceOfFile place_of_file(const std::string& path) {
  std::size_t slash = path.find_last_of(host_is_windows ? "\\/" : "/");
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace qdv
