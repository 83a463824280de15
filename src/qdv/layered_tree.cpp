/*
 * Lays several archives over one another in a single tree index. open() must succeed before
 * build(), and build() before shown_path(). The walks are kept as members, one a layer, in the
 * order the archives were given.
 */
#include "layered_tree.h"

#include <new>

#include "frontend/diagnostics.h"
#include "index_notes.h"

bool LayeredTree::open(const std::vector<std::string>& archives) {
  // A layer's number is passed to the index as a std::uint8_t; 255 archives take 0 to 254.
  if (archives.size() > 255) {
    complain("at most 255 archives in layers");
    return false;
  }
  for (const std::string& path : archives) {
    walks_.push_back(std::make_unique<ArchiveWalk>());
    if (!walks_.back()->open(path)) return false;
  }
  return true;
}

bool LayeredTree::build(bool say_damaged) {
  auto no_memory = [](const char* archive) {
    complain(archive, "not enough memory for the index of its members");
    return false;
  };
  try {
    index_.start(true);
  } catch (const std::bad_alloc&) {
    // No single archive is at fault here, so the last one is named; this needs at least one to be
    // open.
    return no_memory(walks_.back()->archive().path);
  }
  for (std::size_t layer = 0; layer < walks_.size(); ++layer) {
    ArchiveWalk& walk = *walks_[layer];
    ReportedNotes notes(walk, {}, say_damaged);
    switch (index_.add_layer(walk.reader(), walk.archive().length, static_cast<std::uint8_t>(layer),
                             notes)) {
      case qdv::TableStatus::Ready:
        break;
      case qdv::TableStatus::NoMemory:
        return no_memory(walk.archive().path);
      case qdv::TableStatus::DoesNotFit:
      case qdv::TableStatus::ReadFailed:
        complain(walk.archive().path,
                 "damaged archive: the entry table could not be read to its end");
        return false;
    }
    incomplete_ = incomplete_ || notes.incomplete;
  }
  if (index_.finish() != qdv::TableStatus::Ready) return no_memory(walks_.back()->archive().path);
  return true;
}

std::string LayeredTree::shown_path(std::size_t layer, const qdv::Entry& entry) const {
  std::uint32_t node = index_.file_of(qdv::stored_name(*entry.record));
  if (node == qdv::mount::no_node) return {};
  const qdv::mount::Node& file = index_.node(node);
  // The index holds one file for a path, so a member is shown only if it is that very one, by
  // layer, offset and bytes available. If layer 1 supplies the file, layer 0's member of the same
  // name gets an empty string.
  if (file.layer != layer || file.first != entry.offset || file.count != entry.available) return {};
  return index_.path_of(node, '\\');
}
