#include "extraction.h"

#include "frontend/verdict_words.h"
#include "module_error.h"
#include "platform/host.h"
#include "qdv/member.h"
#include "qdv/member_writers.h"
#include "qdv/new_directory.h"
#include "qdv/output_name.h"

std::vector<ExtractFailure> extract_tree(const OpenFile& file, const MemberTable& table,
                                         const std::vector<std::uint32_t>& members,
                                         const std::string& target, unsigned workers) {
  qdv::Directory existing;
  qdv::NewDirectory made;
  int error = qdv::platform::open_directory(target.c_str(), &existing);
  // A target not there yet is built aside and appears whole or not at all,
  // as qdv extract makes it; what a killed run left for it goes first.
  bool fresh = qdv::platform::names_nothing(error);
  if (fresh) {
    made = qdv::begin_new_directory(target);
    error = made.host_error;
  }
  if (error != 0) fail_host(target, error);
  const qdv::Directory& root = fresh ? made.tree : existing;
  qdv::ProtectedFiles keep = qdv::protect_archive_and_output(file.archive);
  // Files as any program makes them (0666 less the umask), directories 0777.
  qdv::Leftovers leftovers;
  qdv::OutputOptions create{false, 0666, true, fresh, fresh ? nullptr : &leftovers};
  std::vector<ExtractFailure> failures;
  auto member_done = [&](const qdv::MemberWrite& member) {
    const qdv::MemberResult& result = member.result;
    switch (result.outcome) {
      case qdv::MemberOutcome::Written:
        return;
      case qdv::MemberOutcome::Short:
        failures.push_back({member.name, damaged_member_words(member.available, member.length)});
        return;
      case qdv::MemberOutcome::Refused:
        failures.push_back({member.name, member_refusal_words(member), result.host_error});
        return;
      case qdv::MemberOutcome::CannotWrite:
        failures.push_back({member.name, cannot_write_words(result.host_error), result.host_error});
        return;
      case qdv::MemberOutcome::Interrupted:
        failures.push_back({member.name, "interrupted"});
        return;
    }
  };
  qdv::MemberWriters writers(file.archive, root, keep, create, workers, member_done);
  std::string shown;
  for (std::uint32_t index : members) {
    if (qdv::platform::interrupt_requested()) break;
    qdv::Entry entry = table.entry(index);
    // Files take the names as shown, decoded from the names' set, as qdv
    // extract --names writes them; one the set cannot decode is left out.
    if (table.names.converts()) {
      if (table.names.to_display(entry.name, entry.name_length, shown) !=
          qdv::NameConversion::Converted) {
        failures.push_back({std::string(table.stored_name(index)),
                            "not a " + table.names.name() + " name; left out"});
        continue;
      }
      entry.name = reinterpret_cast<const unsigned char*>(shown.data());
      entry.name_length = shown.size();
    }
    qdv::MemberWrite member = qdv::member_write_of(entry);
    member.path = qdv::split_tree_name(entry.name, entry.name_length);
    if (member.path.verdict != qdv::TreeVerdict::Safe) {
      member.decided = true;
      member.result.refusal = qdv::Refusal::UnsafeName;
    }
    writers.write(std::move(member));
  }
  writers.finish();
  if (fresh && qdv::platform::interrupt_requested()) {
    // Stopped short: the directory is not made at all.
    qdv::abandon_new_directory(made);
  } else if (fresh) {
    if (int put = qdv::finish_new_directory(made)) fail_host(target, put);
  }
  return failures;
}
