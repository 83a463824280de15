/*
 * Finds files by path, and holds a directory open once two paths with a directory part name it in
 * a row. The three public calls share one choice, made in `directory_of`, between the whole path
 * and the last level alone. That choice changes the remembered directory, so the order of calls
 * matters.
 */
#include "disk/directory_lookup.h"

namespace qdv {

const Directory* DirectoryLookup::directory_of(const std::string& path, const char** name) {
  // A loop, as find_last_of() asks memchr() about each byte.
  std::size_t slash = path.size();
  while (slash > 0 && path[slash - 1] != '/' && !(host_is_windows && path[slash - 1] == '\\'))
    --slash;
  // A path with no separator goes whole and leaves the remembered directory as it was. Otherwise
  // `slash` now indexes the separator, which the directory part keeps, so that `/x` gives `/` and
  // not an empty name.
  if (slash-- == 0) return nullptr;
  std::string_view directory(path.data(), slash + 1);
  if (directory != last_) {
    last_ = directory;
    held_ = Directory();
    holding_ = cannot_hold_ = false;
    return nullptr;
  }
  if (cannot_hold_) return nullptr;
  // The second path in a row of one directory: from now on it is held.
  if (!holding_) {
    // A failure is remembered too, so the open is not tried again until another directory has come
    // between.
    cannot_hold_ = platform::open_directory(last_.c_str(), &held_) != 0;
    if (cannot_hold_) return nullptr;
    holding_ = true;
  }
  *name = path.c_str() + slash + 1;
  return &held_;
}

platform::FileFacts DirectoryLookup::describe(const std::string& path) {
  const char* name = nullptr;
  const Directory* directory = directory_of(path, &name);
  return directory == nullptr ? platform::describe_path(path.c_str())
                              : platform::describe_in(*directory, name);
}

platform::OpenedFile DirectoryLookup::open_for_reading(const std::string& path) {
  const char* name = nullptr;
  const Directory* directory = directory_of(path, &name);
  return directory == nullptr ? platform::open_for_reading(path.c_str())
                              : platform::open_for_reading_in(*directory, name);
}

int DirectoryLookup::open_unexamined(const std::string& path, File* file) {
  const char* name = nullptr;
  const Directory* directory = directory_of(path, &name);
  return directory == nullptr ? platform::open_unexamined(path.c_str(), file)
                              : platform::open_unexamined_in(*directory, name, file);
}

} // namespace qdv
