#include "edit/path_store.h"

void PathStore::add(std::string_view path) {
  // Both separators end a directory: the split only shares bytes, and the
  // path comes back whole wherever it was cut. A loop, as find_last_of()
  // asks memchr() about each byte.
  std::size_t cut = path.size();
  while (cut > 0 && path[cut - 1] != '/' && path[cut - 1] != '\\')
    --cut;
  std::string_view directory = path.substr(0, cut);
  if (directories_.empty() || directories_.back() != directory) {
    directories_.emplace_back(directory);
  }
  paths_.push_back({static_cast<std::uint32_t>(directories_.size() - 1), leaves_.size()});
  leaves_.append(path.substr(directory.size()));
}

void PathStore::copy_to(std::size_t index, std::string* path) const {
  const Path& at = paths_[index];
  std::uint64_t end = index + 1 < paths_.size() ? paths_[index + 1].leaf : leaves_.size();
  *path = directories_[at.directory];
  path->append(leaves_, at.leaf, end - at.leaf);
}

std::string PathStore::at(std::size_t index) const {
  std::string path;
  copy_to(index, &path);
  return path;
}
