#include "check/check_members.h"

#include "check/check_folders.h"
#include "check/check_names.h"
#include "check/check_overlaps.h"
#include "check/check_passes.h"

bool compare_members(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget) {
  try {
    check::report_name_collisions(archive, sink, check::NameCheck::StoredTwice, budget);
    check::report_name_collisions(archive, sink, check::NameCheck::SameFlatFile, budget);
    check::report_files_in_folders_way(archive, sink, budget);
    check::report_overlaps(archive, sink, budget);
  } catch (const check::TableUnreadable&) {
    return false;
  }
  return true;
}
