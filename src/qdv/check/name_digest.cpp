#include "check/name_digest.h"

#include <cstring>

namespace check {
namespace {

constexpr std::uint64_t fnv_basis = 0xcbf29ce484222325ull;

bool same_as_folders(const unsigned char* a, const unsigned char* b, std::size_t length) {
  // Most names of one folder spell it alike.
  if (std::memcmp(a, b, length) == 0) return true;
  for (std::size_t i = 0; i < length; ++i) {
    if (folder_byte(a[i]) != folder_byte(b[i])) return false;
  }
  return true;
}

} // namespace

NameDigest::NameDigest(std::uint32_t count, std::size_t limit) : limit_(limit) {
  hashes_.reserve(count);
  slots_.assign(64, 0);
}

std::size_t NameDigest::used() const {
  return slots_.capacity() * sizeof(std::uint32_t) + folders_.capacity() * sizeof(Folder) +
         bytes_.capacity();
}

void NameDigest::add(const qdv::Entry& entry) {
  std::uint64_t hash = fnv_basis;
  for (std::size_t i = 0; i < entry.name_length; ++i) {
    unsigned char byte = entry.name[i];
    if (byte == '\\' || byte == '/') {
      if (i > 0 && held_) note(hash, entry.name, i, entry.index);
      byte = '_';
    } else {
      byte = qdv::fold_ascii_case(byte);
    }
    hash = (hash ^ byte) * 0x100000001b3ull;
  }
  hashes_.push_back(hash);
}

bool NameDigest::may_be_folder(std::uint64_t hash) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (folders_[slots_[slot] - 1].hash == hash) return true;
  }
  return false;
}

std::uint32_t NameDigest::first_beneath(std::uint64_t hash, const unsigned char* name,
                                        std::size_t length) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Folder& folder = folders_[slots_[slot] - 1];
    if (folder.hash == hash && folder.length == length &&
        same_as_folders(reinterpret_cast<const unsigned char*>(bytes_.data()) + folder.at, name,
                        length))
      return folder.first;
  }
  return none;
}

void NameDigest::drop_folders() {
  std::vector<std::uint32_t>().swap(slots_);
  std::vector<Folder>().swap(folders_);
  std::string().swap(bytes_);
  slots_.assign(1, 0);
}

void NameDigest::note(std::uint64_t hash, const unsigned char* name, std::size_t length,
                      std::uint32_t index) {
  // Met before: it keeps its first member.
  if (first_beneath(hash, name, length) != none) return;
  if ((folders_.size() + 1) * 2 > slots_.size()) {
    std::vector<std::uint32_t> wider(slots_.size() * 2, 0);
    std::size_t mask = wider.size() - 1;
    for (std::uint32_t f = 0; f < folders_.size(); ++f) {
      std::size_t slot = folders_[f].hash & mask;
      while (wider[slot] != 0)
        slot = (slot + 1) & mask;
      wider[slot] = f + 1;
    }
    slots_.swap(wider);
  }
  folders_.push_back(
      {hash, static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(length), index});
  bytes_.append(reinterpret_cast<const char*>(name), length);
  std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0)
    slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(folders_.size());
  if (used() > limit_) {
    held_ = false;
    drop_folders();
  }
}

} // namespace check
