#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Many paths held compactly: the directory part of each is kept once for a
// run of paths in the same directory, as a walk gives them, and the rest of
// every path end to end in one buffer. A tree of a few hundred thousand
// small files otherwise holds one allocation of its own a path.
class PathStore {
public:
  void add(std::string_view path);
  std::size_t size() const { return paths_.size(); }
  // Path `index` as it was added, byte for byte.
  std::string at(std::size_t index) const;
  // The same into `path`, whose room is used again.
  void copy_to(std::size_t index, std::string* path) const;

private:
  struct Path {
    std::uint32_t directory; // into directories_
    std::uint64_t leaf;      // where its bytes after the directory begin in leaves_
  };
  std::vector<std::string> directories_; // each with its separator at the end
  std::string leaves_;
  std::vector<Path> paths_;
};
