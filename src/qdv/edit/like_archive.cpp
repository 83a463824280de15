/*
 * Walks the archive once, storing each record in the order its name is indexed, so find() can
 * subscript with the index's answer.
 */
#include "edit/like_archive.h"

#include "archive_walk.h"
#include "frontend/status.h"

bool LikeArchive::open(const std::string& path) {
  ArchiveWalk walk;
  if (!walk.open(path)) return false;
  header_ = walk.reader().header();
  qdv::Entry entry;
  while (walk.next(entry)) {
    if (!index_name_or_complain(walk, names_, entry)) return false;
    records_.push_back(*entry.record);
  }
  return walk.finish(status_done) == status_done;
}
