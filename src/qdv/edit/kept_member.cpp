/*
 * Checks that a member's bytes are all there, then enters it in the plan and, only once the plan
 * has taken it, in the kept members, so that the two stay in step.
 */
#include "edit/kept_member.h"

#include "frontend/diagnostics.h"
#include "frontend/plan_refusal_words.h"
#include "qdv/layout.h"

bool keep_member(const std::string& archive, const qdv::Entry& entry, qdv::ArchivePlan& plan,
                 qdv::KeptMembers& members) {
  auto refuse = [&](const std::string& reason) {
    complain(archive.c_str(), entry.name, entry.name_length, reason);
    return false;
  };
  // Copied short, it would be another member's bytes in the new archive.
  if (entry.available < entry.length) {
    return refuse("damaged member: " + std::to_string(entry.length) + " bytes stored, " +
                  std::to_string(entry.available) + " in the file");
  }
  // Read before keep() can move it: a member of 50 bytes refused at 1000 is reported as reaching
  // 1050.
  std::uint64_t starts_at = plan.end_of_members();
  switch (plan.keep(*entry.record)) {
    case qdv::PlanRefusal::None:
      members.keep(entry);
      return true;
    default:
      return refuse(archive_too_large_words(starts_at + entry.length));
  }
}
