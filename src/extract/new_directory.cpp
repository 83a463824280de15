#include "qdv/new_directory.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/host.h"
#include "qdv/temporary_file.h"

namespace qdv {
namespace {

// As much of NAME as a hidden name keeps, so that it stays within the 255
// bytes of a directory entry.
constexpr std::size_t kept_of_name = 200;

bool all_digits(const std::string& text, std::size_t from) {
  if (from >= text.size()) return false;
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The path's last name and the directory it is in, a separator or more at
// its end left out.
PlaceOfFile place_of_directory(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || (host_is_windows && path.back() == '\\')))
    path.pop_back();
  return place_of_file(path);
}

// The hidden trees this process builds in now, by their directory and
// name: another thread's start for the same name must not take one for a
// killed run's, though it carries this process's number.
struct TreeBuilding {
  FileIdentity parent;
  std::string hidden_name;
  friend bool operator==(const TreeBuilding&, const TreeBuilding&) = default;
};
std::mutex trees_building_lock;
std::vector<TreeBuilding> trees_building;

TreeBuilding building_of(const NewDirectory& made, const std::string& hidden) {
  return {platform::describe_directory(made.parent).identity, hidden};
}

bool is_building(const TreeBuilding& tree) {
  return std::find(trees_building.begin(), trees_building.end(), tree) != trees_building.end();
}

void stop_building(const NewDirectory& made) {
  std::lock_guard hold(trees_building_lock);
  auto found =
      std::find(trees_building.begin(), trees_building.end(), building_of(made, made.hidden_name));
  if (found != trees_building.end()) trees_building.erase(found);
}

// Called with trees_building_lock held.
void remove_killed_runs_trees(NewDirectory& made) {
  std::vector<std::string> names;
  if (platform::list_names_in(made.parent, &names) != 0) return;
  unsigned long self = platform::process_id();
  for (const std::string& entry : names) {
    unsigned long process = 0;
    if (!read_new_directory_hidden_name(entry, made.name, &process)) continue;
    // One of this process's own is an earlier process's that had this
    // number: this one has made none yet.
    if (process != self && !platform::process_ended(process)) continue;
    if (process == self && is_building(building_of(made, entry))) continue;
    if (platform::remove_tree(made.parent, entry.c_str()) == 0)
      made.leftovers_removed.push_back(entry);
  }
}

} // namespace

std::string new_directory_hidden_name(const std::string& name, unsigned long process) {
  std::string hidden = ".";
  hidden.append(name, 0, kept_of_name);
  hidden += '\\';
  hidden += std::to_string(process);
  return hidden;
}

bool read_new_directory_hidden_name(const std::string& hidden, const std::string& name,
                                    unsigned long* process) {
  std::size_t slash = hidden.rfind('\\');
  if (hidden.size() < 3 || hidden[0] != '.' || slash == std::string::npos ||
      !all_digits(hidden, slash + 1) || hidden.size() - slash - 1 > 10) {
    return false;
  }
  if (hidden.compare(1, slash - 1, name, 0, kept_of_name) != 0 ||
      slash - 1 != std::min(name.size(), kept_of_name)) {
    return false;
  }
  std::uint64_t number = 0;
  for (std::size_t i = slash + 1; i < hidden.size(); ++i)
    number = number * 10 + static_cast<unsigned>(hidden[i] - '0');
  if (number > std::numeric_limits<unsigned long>::max()) return false;
  *process = static_cast<unsigned long>(number);
  return true;
}

NewDirectory begin_new_directory(const std::string& path) {
  NewDirectory made;
  PlaceOfFile place = place_of_directory(path);
  made.name = place.name;
  made.parent_path = place.directory;
  if (made.name.empty() || made.name == "." || made.name == "..") {
    made.host_error = platform::open_directory(path.c_str(), &made.tree);
    return made;
  }
  if (place.directory.empty()) {
    made.parent = platform::current_directory();
  } else {
    made.host_error = platform::open_directory(place.directory.c_str(), &made.parent);
    if (made.host_error != 0) return made;
  }
  if (host_is_windows) {
    made.host_error = platform::make_private_directory(made.parent, made.name.c_str());
    if (made.host_error == 0) made.host_error = platform::open_directory(path.c_str(), &made.tree);
    return made;
  }
  // A link whose target is missing names nothing, yet takes the name: the
  // tree could never be put in place.
  platform::Examined standing = platform::examine(made.parent, made.name.c_str());
  bool taken = standing.facts.error == 0;
  platform::release(standing);
  if (taken) {
    made.link_to_nothing = true;
    // The host's own word for a name taken: a directory is never made
    // through a link.
    made.host_error = platform::make_private_directory(made.parent, made.name.c_str());
    return made;
  }
  std::string hidden = new_directory_hidden_name(made.name, platform::process_id());
  {
    std::lock_guard hold(trees_building_lock);
    remove_killed_runs_trees(made);
    made.host_error = platform::make_private_directory(made.parent, hidden.c_str());
    if (made.host_error != 0) return made;
    trees_building.push_back(building_of(made, hidden));
  }
  made.hidden_name = hidden;
  platform::LevelsOpened opened = platform::open_beneath(made.parent, {hidden}, false, &made.tree);
  if (opened.outcome != platform::LevelOutcome::Opened) {
    made.host_error = opened.error;
    abandon_new_directory(made);
  }
  return made;
}

int finish_new_directory(NewDirectory& made) {
  if (made.hidden_name.empty()) return 0;
  int error = platform::set_directory_permissions(made.tree, platform::less_umask(0777));
  if (error == 0) {
    error = platform::rename_in(made.parent, made.hidden_name.c_str(), made.name.c_str(), false);
  }
  if (error != 0) {
    abandon_new_directory(made);
    return error;
  }
  stop_building(made);
  made.hidden_name.clear();
  return 0;
}

void abandon_new_directory(NewDirectory& made) {
  platform::close_directory(made.tree);
  if (made.hidden_name.empty()) return;
  platform::remove_tree(made.parent, made.hidden_name.c_str());
  stop_building(made);
  made.hidden_name.clear();
}

} // namespace qdv
