/*
 * Takes one table entry to disk: the name is announced, flattened into the scratch string and
 * handed to the member writer, whose outcome picks the message and goes back to the table walk.
 */
#include "qdvextract/extract_entry.h"

#include "qdv/output_name.h"

qdv::MemberOutcome extract_entry(const qdv::Entry& entry, const qdv::ArchiveFile& archive,
                                 const qdv::ProtectedFiles& keep, Messages& messages,
                                 MemberScratch& scratch) {
  messages.extracting(entry.name, entry.name_length);
  std::string& output_name = scratch.output_name;
  // Stands when the name cannot be flattened: the writer is then not called.
  qdv::MemberOutcome outcome = qdv::MemberOutcome::Refused;
  if (qdv::flatten_entry_name(entry.name, entry.name_length, output_name)) {
    outcome = qdv::write_member_file(archive, entry, output_name.c_str(), keep, &scratch.ahead,
                                     &scratch.leftovers)
                  .outcome;
  }
  switch (outcome) {
    // An interrupt gets no message here; the walk ends the run on it.
    case qdv::MemberOutcome::Written:
    case qdv::MemberOutcome::Interrupted:
      break;
    case qdv::MemberOutcome::Short:
      messages.damaged_member(entry.name, entry.name_length);
      break;
    case qdv::MemberOutcome::Refused:
    case qdv::MemberOutcome::CannotWrite:
      messages.cannot_write(output_name.data(), output_name.size());
      break;
  }
  return outcome;
}
