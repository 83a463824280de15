// Builds the mount's tree index from the input as an archive, exact and with
// A-Z folded. Whatever the table says, every node must be found again by its
// name beneath its parent, hold a name a file system takes, and, for a file,
// show only bytes the file holds; every member is either shown or reported;
// memory stays within a bound set by the table alone.
#include <cstring>

#include "fuzz_support.h"
#include "mount/tree_index.h"

using qdv::mount::NodeKind;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_setup();
  return 0;
}

namespace {

struct CountedNotes : qdv::mount::IndexNotes {
  void left_out(const qdv::Entry&, qdv::mount::LeftOut, qdv::TreeVerdict, std::size_t) override {
    ++left_out_count;
  }
  void damaged(const qdv::Entry& entry) override {
    require(entry.available < entry.length, "only a member cut short is reported damaged");
  }
  std::size_t left_out_count = 0;
};

void check_index(const qdv::mount::TreeIndex& index, std::uint64_t file_length,
                 std::uint32_t members, std::size_t left_out, std::size_t name_bytes) {
  require(index.size() >= 1 && index.node(qdv::mount::root_node).kind == NodeKind::Directory,
          "the root is a directory");
  std::size_t files = 0;
  std::size_t children = 0;
  for (std::uint32_t i = 0; i < index.size(); ++i) {
    const qdv::mount::Node& node = index.node(i);
    if (node.kind == NodeKind::Directory) {
      for (std::uint32_t c = 0; c < node.count; ++c)
        require(index.node(index.children(node)[c]).parent == i, "a child names its directory");
      children += node.count;
    }
    if (i == qdv::mount::root_node) continue;
    std::string_view name = index.name(node);
    require(!name.empty() && name.size() <= qdv::mount::longest_file_name && name != "." &&
                name != ".." && name.find_first_of("/\\") == std::string_view::npos,
            "every name is one a file system takes");
    require(index.node(node.parent).kind == NodeKind::Directory, "a parent is a directory");
    require(index.find(node.parent, name) == i, "a node is found by its name");
    if (node.kind == NodeKind::File) {
      ++files;
      require(node.count == 0 || std::uint64_t{node.first} + node.count <= file_length,
              "a file shows only bytes the archive holds");
    }
  }
  require(children + 1 == index.size(), "every node but the root is a child once");
  require(files + left_out <= members, "no member is both shown and left out");
  require(index.memory_bytes() <= 64 * (std::size_t{members} + 1) + 64 * name_bytes + 8192,
          "memory stays within what the table sets");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qdv::ArchiveFile archive = open_input_as_archive(data, size);
  for (bool fold : {false, true}) {
    qdv::EntryReader reader;
    if (reader.open(archive) != qdv::TableStatus::Ready) break;
    std::uint32_t members = reader.location().count;
    std::size_t name_bytes = 0;
    for (std::uint64_t at = reader.location().start; at + 280 <= size; at += 280) {
      const void* end = std::memchr(data + at, 0, 256);
      name_bytes +=
          end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + at)) : 256;
    }
    qdv::mount::TreeIndex index;
    CountedNotes notes;
    require(index.build(reader, archive.length, fold, notes) == qdv::TableStatus::Ready,
            "a table that fits is indexed whole");
    check_index(index, archive.length, members, notes.left_out_count, name_bytes);
  }
  qdv::close_archive_file(archive);
  return 0;
}
