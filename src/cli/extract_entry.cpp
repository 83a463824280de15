/*
 * Extracts one member: announces it, flattens its stored name, hands the writing to
 * write_member_file and turns the result into a MemberOutcome, with a message on trouble.
 */
#include "cli/extract_entry.h"

#include <string>

#include "qdv/member.h"
#include "qdv/output_name.h"

MemberOutcome extract_entry(const qdv::Entry& entry, const qdv::ArchiveFile& archive,
                            const qdv::platform::ProtectedFiles& keep, Messages& messages,
                            MemberScratch& scratch) {
  messages.extracting(entry.name, entry.name_length);
  std::string& output_name = scratch.output_name;
  // A name that cannot be flattened ends here, before write_member_file is called.
  if (!qdv::flatten_entry_name(entry.name, entry.name_length, output_name)) {
    messages.cannot_write(output_name.data(), output_name.size());
    return MemberOutcome::NotWritten;
  }
  switch (qdv::write_member_file(archive, entry, output_name.c_str(), keep, &scratch.ahead)) {
    case qdv::MemberFile::Written:
      return MemberOutcome::Written;
    case qdv::MemberFile::Short:
      // Damage is reported under the stored name, a failed write under the flattened one.
      messages.damaged_member(entry.name, entry.name_length);
      return MemberOutcome::Damaged;
    case qdv::MemberFile::CannotCreate:
    case qdv::MemberFile::CannotWrite:
      messages.cannot_write(output_name.data(), output_name.size());
      return MemberOutcome::NotWritten;
    case qdv::MemberFile::Interrupted:
      return MemberOutcome::Interrupted;
  }
  // A result that matches no case counts as not written, without a message.
  return MemberOutcome::NotWritten;
}
