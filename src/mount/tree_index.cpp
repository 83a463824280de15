#include "mount/tree_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "common/name_slots.h"
#include "qdv/ascii_case.h"

namespace qdv::mount {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::size_t last_separator_in(std::string_view name) {
  for (std::size_t at = name.size(); at > 0; --at) {
    if (is_separator(name[at - 1])) return at - 1;
  }
  return std::string_view::npos;
}

constexpr std::size_t most_names_bytes = std::numeric_limits<std::uint32_t>::max();

static_assert(no_node == empty_slot, "a slot with no node is an empty one");

} // namespace

std::size_t TreeIndex::KnownLevels::place(std::string_view levels) {
  // Cheap and rough: a wrong guess costs a lookup, never a wrong answer.
  std::size_t part = levels.size() < 8 ? levels.size() : 8;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, levels.data(), part);
  std::memcpy(&tail, levels.data() + levels.size() - part, part);
  std::uint64_t mix =
      ((head * 0x9E3779B97F4A7C15ull) ^ tail ^ levels.size()) * 0xff51afd7ed558ccdull;
  return static_cast<std::size_t>(mix >> 56) % size;
}

std::uint32_t TreeIndex::KnownLevels::find(std::string_view levels) const {
  const Known& known = known_[place(levels)];
  return known.directory != no_node && known.length == levels.size() &&
                 std::memcmp(known.levels, levels.data(), levels.size()) == 0
             ? known.directory
             : no_node;
}

void TreeIndex::KnownLevels::keep(std::string_view levels, std::uint32_t directory) {
  if (levels.size() > sizeof Known::levels) return; // only of converted names
  Known& known = known_[place(levels)];
  std::memcpy(known.levels, levels.data(), levels.size());
  known.length = static_cast<std::uint32_t>(levels.size());
  known.directory = directory;
}

std::uint64_t TreeIndex::hash(std::uint32_t parent, std::string_view name) const {
  // Eight bytes a step, folded when lookups fold, then mixed so that the
  // low bits, which pick the slot, depend on every byte.
  std::uint64_t value = (std::uint64_t{parent} << 8 ^ name.size()) * 0x9E3779B97F4A7C15ull;
  for (std::size_t at = 0; at < name.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, name.size() - at < 8 ? name.size() - at : 8);
    if (fold_case_) word = qdv::fold_ascii_case_word(word);
    value = (value ^ word) * 0xff51afd7ed558ccdull;
    value ^= value >> 32;
  }
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ull;
  value ^= value >> 33;
  return value;
}

bool TreeIndex::same_name(std::string_view a, std::string_view b) const {
  return fold_case_ ? same_folded(a, b) : a == b;
}

std::size_t TreeIndex::slot_of(std::uint64_t hash, std::uint32_t parent,
                               std::string_view name) const {
  // A tag keeps most nodes that are not the one looked for unread.
  return find_slot(slots_, slot_tag(hash), [&](std::uint32_t node) {
    const Node& candidate = nodes_[node];
    return candidate.parent == parent && same_name(this->name(candidate), name);
  });
}

std::uint32_t TreeIndex::find(std::uint32_t parent, std::string_view name) const {
  if (slots_.empty()) return no_node;
  return slots_[slot_of(hash(parent, name), parent, name)].id;
}

std::uint32_t TreeIndex::find_or_add(std::uint32_t parent, std::string_view name,
                                     std::uint64_t hash, NodeKind kind) {
  if (!slot_fits(slots_, nodes_.size())) {
    // As many as the table will likely need, or at least half as many
    // again, so that the old slots and the new held at once while growing
    // stay small beside the nodes; never more than four times as many.
    std::size_t now = nodes_.size();
    std::size_t wanted = std::max(now + likely_added(now, records_left_), now + now / 2 + 1);
    make_slots(slots_, std::min(wanted, now * 4 + 16));
  }
  std::size_t at = slot_of(hash, parent, name);
  if (slots_[at].id != no_node) return slots_[at].id;
  if (names_.size() + name.size() > most_names_bytes || nodes_.size() >= no_node)
    throw std::bad_alloc();
  Node node;
  node.parent = parent;
  node.name_at = static_cast<std::uint32_t>(names_.size());
  node.name_length = static_cast<std::uint16_t>(name.size());
  node.kind = kind;
  names_.insert(names_.end(), name.begin(), name.end());
  auto index = static_cast<std::uint32_t>(nodes_.size());
  slots_[at] = {slot_tag(hash), index};
  nodes_.push_back(node);
  if (kind == NodeKind::Directory) ++nodes_[parent].subdirectories;
  return index;
}

void TreeIndex::add_file(const Entry& entry, std::uint32_t directory, std::string_view part,
                         std::uint64_t hash, std::uint8_t layer, IndexNotes& notes) {
  std::uint32_t file = find_or_add(directory, part, hash, NodeKind::File);
  if (nodes_[file].kind == NodeKind::Directory) {
    notes.left_out(entry, LeftOut::NotPlainFile, TreeVerdict::Safe, 0);
    return;
  }
  // The last member of a name wins, as extraction replaces the file.
  nodes_[file].first = entry.offset;
  nodes_[file].layer = layer;
  nodes_[file].count = static_cast<std::uint32_t>(entry.available);
  if (entry.available < entry.length) notes.damaged(entry);
}

void TreeIndex::add_member(const Entry& entry, std::uint8_t layer, IndexNotes& notes) {
  std::size_t bad_level = 0;
  TreeVerdict verdict = tree_name_verdict(entry.name, entry.name_length, &bad_level);
  if (verdict != TreeVerdict::Safe) {
    notes.left_out(entry, LeftOut::UnsafeName, verdict, 0);
    return;
  }
  // Extraction makes a member's missing levels only once every level that
  // exists is a directory, and a level made new has nothing beneath it: a
  // member refused for what stands in its way leaves nothing behind.
  std::string_view whole(reinterpret_cast<const char*>(entry.name), entry.name_length);
  std::uint32_t directory = root_node;
  std::size_t start = 0;
  std::size_t last_separator = last_separator_in(whole);
  if (last_separator != std::string_view::npos) {
    directory = levels_.find(whole.substr(0, last_separator));
    start = directory == no_node ? 0 : last_separator + 1;
    if (directory == no_node) directory = root_node;
  }
  while (true) {
    std::size_t end = start;
    while (end < whole.size() && !is_separator(whole[end]))
      ++end;
    std::string_view part = whole.substr(start, end - start);
    if (end == whole.size()) {
      if (start > 0) levels_.keep(whole.substr(0, start - 1), directory);
      // Extraction has made the levels by the time the file is refused.
      if (part.size() > longest_file_name) {
        notes.left_out(entry, LeftOut::NameTooLong, verdict, 0);
        return;
      }
      add_file(entry, directory, part, hash(directory, part), layer, notes);
      return;
    }
    std::uint32_t level = find_or_add(directory, part, hash(directory, part), NodeKind::Directory);
    if (nodes_[level].kind == NodeKind::File) {
      notes.left_out(entry, LeftOut::NotADirectory, verdict, end);
      return;
    }
    directory = level;
    start = end + 1;
  }
}

void TreeIndex::add_records(const RecordRun& run, std::uint64_t file_length, std::uint8_t layer,
                            IndexNotes& notes) {
  // First a look at every record: the directory its levels led to of late,
  // and the slot where its file goes asked for.
  for (std::size_t i = 0; i < run.count; ++i) {
    std::string_view whole = stored_name(run.records[i]);
    FirstLook& look = looks_[i];
    look.directory = root_node;
    look.file_at = 0;
    std::size_t last_separator = last_separator_in(whole);
    if (last_separator != std::string_view::npos) {
      look.directory =
          last_separator == 0 ? no_node : levels_.find(whole.substr(0, last_separator));
      look.file_at = static_cast<std::uint32_t>(last_separator + 1);
    }
    if (look.directory == no_node) continue;
    look.hash = hash(look.directory, whole.substr(look.file_at));
    __builtin_prefetch(&slots_[first_slot(slots_, slot_tag(look.hash))]);
  }
  // Then each added in table order. Levels known are safe ones: of the
  // whole name only the file's is left to judge (a name of one level is
  // judged whole, for a drive), and a file refused is left to add_member()
  // to say why.
  for (std::size_t i = 0; i < run.count; ++i) {
    const FirstLook& look = looks_[i];
    Entry entry = describe_entry(run.records[i], static_cast<std::uint32_t>(run.first_index + i),
                                 file_length);
    std::string_view part(reinterpret_cast<const char*>(entry.name) + look.file_at,
                          entry.name_length - look.file_at);
    if (look.directory != no_node && look.file_at > 0 && part.size() <= longest_file_name &&
        tree_level_verdict(part) == TreeVerdict::Safe) {
      add_file(entry, look.directory, part, look.hash, layer, notes);
    } else {
      add_member(entry, layer, notes);
    }
  }
}

std::size_t TreeIndex::likely_added(std::size_t now, std::size_t records) const {
  // Judged once the first block has been read, with a little to spare.
  if (records_read_ < table_block_records) return 0;
  double each = static_cast<double>(now) / static_cast<double>(records_read_);
  return static_cast<std::size_t>(each * static_cast<double>(records) * 1.0625);
}

void TreeIndex::make_room(std::size_t records_coming) {
  // Memory reserved and never written costs nothing; when more is needed
  // after all, half as much again at least, so that it is seldom moved.
  if (records_read_ < table_block_records) return;
  auto room = [&](auto& array, std::size_t one_record_at_most) {
    std::size_t coming = likely_added(array.size(), records_coming) + one_record_at_most;
    if (array.capacity() >= array.size() + coming) return;
    // A guess too large for memory is only a guess: the array then grows
    // as it is filled, and fails only when the memory is really needed.
    try {
      array.reserve(std::max(array.size() + likely_added(array.size(), records_left_) + coming,
                             array.capacity() + array.capacity() / 2));
    } catch (const std::bad_alloc&) {
    }
  };
  room(nodes_, longest_stored_name / 2);
  room(names_, longest_stored_name);
}

void TreeIndex::list_children() {
  // Each directory's children side by side, in the order they were made:
  // count them, give each directory its place, then fill the places.
  std::uint32_t place = 0;
  for (Node& node : nodes_) {
    if (node.kind == NodeKind::Directory) {
      node.first = place;
      place += node.count;
      node.count = 0;
    }
  }
  children_.assign(place, no_node);
  for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
    Node& parent = nodes_[nodes_[i].parent];
    children_[parent.first + parent.count++] = i;
  }
}

void TreeIndex::start(bool fold_case) {
  fold_case_ = fold_case;
  nodes_.clear();
  names_.clear();
  children_.clear();
  levels_ = {};
  records_read_ = 0;
  records_left_ = 0;
  looks_.assign(table_block_records, FirstLook{});
  // Nothing taken for the count the header claims: a table of millions
  // of records may hold a handful of names, or lie about its records.
  nodes_.emplace_back(); // the root
  slots_.clear();
  make_slots(slots_, nodes_.size());
}

TableStatus TreeIndex::add_layer(EntryReader& reader, std::uint64_t file_length, std::uint8_t layer,
                                 IndexNotes& notes, const NameCharset* names) {
  try {
    records_left_ = reader.location().count;
    RecordRun run;
    std::string converted;
    while (reader.next_run(run)) {
      // A block at a time, of at most the records looked at first.
      for (std::size_t done = 0; done < run.count;) {
        RecordRun part = run;
        part.records += done;
        part.first_index += static_cast<std::uint32_t>(done);
        part.count = run.count - done < looks_.size() ? run.count - done : looks_.size();
        done += part.count;
        records_left_ -= std::min(part.count, records_left_);
        make_room(part.count);
        if (names == nullptr || !names->converts()) {
          add_records(part, file_length, layer, notes);
        } else {
          for (std::size_t i = 0; i < part.count; ++i) {
            Entry entry = describe_entry(
                part.records[i], static_cast<std::uint32_t>(part.first_index + i), file_length);
            if (names->to_display(entry.name, entry.name_length, converted) !=
                NameConversion::Converted) {
              notes.left_out(entry, LeftOut::NotInCharset, TreeVerdict::Safe, 0);
              continue;
            }
            entry.name = reinterpret_cast<const unsigned char*>(converted.data());
            entry.name_length = converted.size();
            add_member(entry, layer, notes);
          }
        }
        records_read_ += part.count;
      }
      notes.block_read();
    }
  } catch (const std::bad_alloc&) {
    return TableStatus::NoMemory;
  }
  return reader.status() == TableStatus::ReadFailed ? TableStatus::ReadFailed : TableStatus::Ready;
}

TableStatus TreeIndex::finish() {
  try {
    // A directory's count is its number of children until list_children().
    for (std::uint32_t i = 1; i < nodes_.size(); ++i)
      ++nodes_[nodes_[i].parent].count;
    list_children();
  } catch (const std::bad_alloc&) {
    return TableStatus::NoMemory;
  }
  return TableStatus::Ready;
}

TableStatus TreeIndex::build(EntryReader& reader, std::uint64_t file_length, bool fold_case,
                             IndexNotes& notes, const NameCharset* names) {
  try {
    start(fold_case);
  } catch (const std::bad_alloc&) {
    return TableStatus::NoMemory;
  }
  TableStatus status = add_layer(reader, file_length, 0, notes, names);
  if (status == TableStatus::NoMemory) return status;
  if (finish() == TableStatus::NoMemory) return TableStatus::NoMemory;
  return status;
}

std::string TreeIndex::path_of(std::uint32_t number, char separator) const {
  std::string path;
  for (std::uint32_t at = number; at != root_node; at = nodes_[at].parent) {
    std::string_view level = name(nodes_[at]);
    path.insert(0, path.empty() ? std::string(level) : std::string(level) + separator);
  }
  return path;
}

std::uint32_t TreeIndex::file_of(std::string_view whole) const {
  std::size_t bad_level = 0;
  if (tree_name_verdict(reinterpret_cast<const unsigned char*>(whole.data()), whole.size(),
                        &bad_level) != TreeVerdict::Safe)
    return no_node;
  std::uint32_t at = root_node;
  std::size_t start = 0;
  while (true) {
    std::size_t end = whole.find_first_of("\\/", start);
    if (end == std::string_view::npos) {
      std::uint32_t file = find(at, whole.substr(start));
      return file != no_node && nodes_[file].kind == NodeKind::File ? file : no_node;
    }
    at = find(at, whole.substr(start, end - start));
    if (at == no_node || nodes_[at].kind != NodeKind::Directory) return no_node;
    start = end + 1;
  }
}

std::size_t TreeIndex::memory_bytes() const {
  return nodes_.capacity() * sizeof(Node) + names_.capacity() + slots_.capacity() * sizeof(Slot) +
         children_.capacity() * sizeof(std::uint32_t);
}

} // namespace qdv::mount
