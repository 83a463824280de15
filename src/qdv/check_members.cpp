/*
 * Runs both name comparisons and then the overlap one against the same sink; an unreadable table
 * skips whatever is left and turns into a false result.
 */
#include "check_members.h"

#include "check_names.h"
#include "check_overlaps.h"
#include "check_passes.h"

bool compare_members(const qdv::ArchiveFile& archive, FindingSink& sink, std::size_t budget) {
  try {
    check::report_name_collisions(archive, sink, check::NameCheck::StoredTwice, budget);
    check::report_name_collisions(archive, sink, check::NameCheck::SameFlatFile, budget);
    check::report_overlaps(archive, sink, budget);
  } catch (const check::TableUnreadable&) {
    return false;
  }
  return true;
}
