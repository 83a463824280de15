#include "edit/like_archive.h"

#include "archive_walk.h"
#include "frontend/status.h"
#include "qdv/name_pattern.h"

bool LikeArchive::open(const std::string& path) {
  ArchiveWalk walk;
  if (!walk.open(path)) return false;
  header_ = walk.reader().header();
  qdv::Entry entry;
  while (walk.next(entry)) {
    records_[qdv::name_key(name_of(*entry.record))] = *entry.record;
  }
  return walk.finish(status_done) == status_done;
}

const qdv::EntryRecord* LikeArchive::find(std::string_view name) const {
  auto found = records_.find(qdv::name_key(name));
  return found == records_.end() ? nullptr : &found->second;
}
