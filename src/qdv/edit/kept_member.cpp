#include "edit/kept_member.h"

#include "frontend/diagnostics.h"

bool keep_member(const std::string& archive, const qdv::Entry& entry, qdv::ArchivePlan& plan,
                 qdv::ArchiveMemberSource& members) {
  auto refuse = [&](const std::string& reason) {
    complain(archive.c_str(), entry.name, entry.name_length, reason);
    return false;
  };
  // Copied short, it would be another member's bytes in the new archive.
  if (entry.available < entry.length) {
    return refuse("damaged member: " + std::to_string(entry.length) + " bytes stored, " +
                  std::to_string(entry.available) + " in the file");
  }
  std::uint64_t starts_at = plan.end_of_members();
  switch (plan.keep(*entry.record)) {
    case qdv::PlanRefusal::None:
      members.add(entry);
      return true;
    case qdv::PlanRefusal::NameTooLong:
      return refuse("refused: a stored name of 256 bytes with no end (at most 255 fit)");
    default:
      return refuse("refused: the archive would be more than " +
                    std::to_string(starts_at + entry.length) +
                    " bytes, and members must start within its first 4294967295");
  }
}
