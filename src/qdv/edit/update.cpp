// qdv update: files into an archive in place of the members of their names,
// new names at the end, every other member and every byte the format leaves
// uninterpreted kept; written aside and put in place as create does. A
// replaced member keeps its stored name, as the game's own files spell it,
// unless --rename gives it the file's.
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "edit/archive_output.h"
#include "edit/disk_inputs.h"
#include "edit/edit_report.h"
#include "edit/kept_member.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "frontend/worker_count.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/archive_writer.h"
#include "qdv/kept_members.h"

namespace {

constexpr std::uint32_t nowhere = 0xFFFFFFFFu;

// Refuses, said, the inputs --add-only or --replace-only do not take, and
// returns false when there were any; else says of each input that adds a
// member that it does.
bool inputs_fit(const CommandOptions& options, const DiskInputs& inputs,
                const std::vector<std::uint32_t>& replaced_at, const qdv::NameCharset& names) {
  const qdv::ArchivePlan& files = inputs.plan();
  auto name_of = [&](std::uint32_t input) {
    return shown_name(names, std::string(files.name(input)));
  };
  bool fit = true;
  for (std::uint32_t input = 0; input < files.count(); ++input) {
    bool replaces = replaced_at[input] != nowhere;
    if (replaces ? !options.add_only : !options.replace_only) continue;
    std::string name = name_of(input);
    complain(options.archive.c_str(), reinterpret_cast<const unsigned char*>(name.data()),
             name.size(),
             replaces ? "a member of that name exists; refused (--add-only)"
                      : "no member of that name; refused (--replace-only)");
    fit = false;
  }
  if (!fit) {
    complain(options.archive.c_str(), "nothing written");
    return false;
  }
  for (std::uint32_t input = 0; input < files.count(); ++input) {
    if (replaced_at[input] == nowhere)
      warn("adding '" + name_of(input) + "': no member of that name");
  }
  return true;
}

} // namespace

int run_update(const CommandOptions& options) {
  if (!inputs_given_or_complain("update", options.inputs)) return status_trouble;
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  // The archive's name held first, so that the archive read is the one
  // every earlier edit left. A dry run holds nothing and writes nothing.
  ArchiveOutput out;
  if (!options.dry_run && !out.open(options.archive, options.wait)) return status_trouble;
  ArchiveWalk walk;
  if (!walk.open(options.archive)) return status_trouble;
  DiskInputs inputs(options.directory, walk.archive().identity, true, out.identity(), nullptr,
                    &names);
  if (!inputs.exclude_all(options.exclude, options.exclude_from)) return abandoned(out);
  if (!inputs.add_all(options.inputs, options.null_separated)) return abandoned(out);
  // The input of a member's name, as every lookup compares names.
  const qdv::ArchivePlan& files = inputs.plan();

  // First where the last member of each name given stands: the file takes
  // its place, and the earlier ones go, as extraction would leave them.
  std::vector<std::uint32_t> replaced_at(files.count(), nowhere);
  qdv::Entry entry;
  while (walk.next(entry)) {
    std::uint32_t input = files.index_of(qdv::stored_name(*entry.record));
    if (input != files.count()) replaced_at[input] = entry.index;
  }
  if (walk.finish(status_done) != status_done) return abandoned(out);
  if (!inputs_fit(options, inputs, replaced_at, names)) return abandoned(out);
  // Nothing to put in (every input left out, or none met): the archive
  // stays as it is, not written again.
  if (files.count() == 0) return inputs.status_after(status_done);
  EditReport report(options, names);

  qdv::ArchivePlan plan;
  plan.carry_header(walk.reader().header());
  // A few dozen bytes a member, taken as members are read: never for the
  // count the header claims.
  std::vector<std::uint32_t> input_of_member;
  qdv::KeptMembers kept(walk.archive());
  DiskMembers members(inputs, &input_of_member, &kept);
  auto add_file = [&](std::uint32_t input, const qdv::EntryRecord* carried) {
    std::string stored(carried == nullptr || options.rename ? files.name(input)
                                                            : qdv::stored_name(*carried));
    std::uint64_t length = files.length(input);
    input_of_member.push_back(input);
    kept.skip();
    report.member(carried == nullptr ? EditReport::Change::Added : EditReport::Change::Replaced,
                  stored, length);
    return !inputs.refused(plan.add(stored, length, carried), stored, inputs.path(input), length,
                           plan);
  };
  if (walk.reader().open(walk.archive()) != qdv::TableStatus::Ready) {
    complain(options.archive.c_str(), "damaged archive: the header could not be read again");
    return abandoned(out);
  }
  while (walk.next(entry)) {
    std::uint32_t input = files.index_of(qdv::stored_name(*entry.record));
    if (input == files.count()) {
      input_of_member.push_back(not_an_input);
      if (!keep_member(options.archive, entry, plan, kept)) return abandoned(out);
    } else if (replaced_at[input] == entry.index) {
      if (!add_file(input, entry.record)) return abandoned(out);
    }
  }
  if (walk.finish(status_done) != status_done) return abandoned(out);
  for (std::uint32_t input = 0; input < files.count(); ++input) {
    if (replaced_at[input] == nowhere && !add_file(input, nullptr)) return abandoned(out);
  }

  if (!report.finish()) return abandoned(out);
  if (options.dry_run) return inputs.status_after(status_done);
  qdv::WriteResult written =
      qdv::write_archive(plan, members, out.file(), workers_for(options.jobs));
  if (written.outcome == qdv::WriteOutcome::Interrupted) {
    complain(options.archive.c_str(), edit_interrupted_words);
  }
  if (!written_or_complain(written, &members, &inputs, options.archive)) return abandoned(out);
  walk.close();
  return inputs.status_after(out.commit());
}
