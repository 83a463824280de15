/*
 * Gives the end-to-end tests their scratch directories, snapshots of what a run left on disk, and
 * expected text in the host's form. A ScratchDirectory owns its directory from constructor to
 * destructor. The snapshots are sorted maps, so a test can compare a whole directory with one
 * expected value.
 */
#include "support/tool_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "qdv/host_types.h"
#include "support/archive_builder.h"

namespace fixture {

ScratchDirectory::ScratchDirectory() {
  static std::mt19937_64 names(std::random_device{}());
  for (;;) {
    auto candidate =
        std::filesystem::temp_directory_path() / ("qdvtest-" + std::to_string(names()));
    std::error_code error;
    // An existing directory gives false with no error set, so the loop draws another name; a real
    // failure sets `error` and aborts, rather than looping forever.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
    if (error) std::abort();
  }
}

ScratchDirectory::~ScratchDirectory() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> directory_contents(const std::string& directory) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    // Does not follow links, so a link to a directory shows as "<link>", and a dangling one is no
    // error.
    auto status = entry.symlink_status();
    if (std::filesystem::is_symlink(status)) {
      contents[name] = "<link>";
    } else if (std::filesystem::is_directory(status)) {
      contents[name] = "<dir>";
    } else if (std::filesystem::is_fifo(status)) {
      contents[name] = "<fifo>";
    } else if (std::filesystem::is_regular_file(status)) {
      contents[name] = read_file(entry.path().string());
    } else {
      contents[name] = "<other>";
    }
  }
  return contents;
}

std::map<std::string, std::string> tree_contents(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  // By default the iterator does not descend into linked directories, so a link cycle cannot trap
  // the walk.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string path = fs::relative(it->path(), root).generic_string();
    auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      found[path] = "<link>";
    } else if (fs::is_directory(status)) {
      found[path] = "<dir>";
    } else {
      found[path] = read_file(it->path().string());
    }
  }
  return found;
}

std::string host_path(std::string path) {
  if (qdv::host_is_windows) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string as_printed(const std::string& text) {
  if (!qdv::host_is_windows) return text;
  std::string printed;
  for (char c : text) {
    // A CR already there is kept: "a\r\n" becomes "a\r\r\n".
    if (c == '\n') printed += '\r';
    printed += c;
  }
  return printed;
}

std::string lines(const std::vector<std::string>& each) {
  std::string all;
  for (const std::string& line : each)
    all += line + "\n";
  // Converted once, after joining: {"a", "b"} gives "a\r\nb\r\n" on Windows, and no lines give "".
  return as_printed(all);
}

} // namespace fixture
