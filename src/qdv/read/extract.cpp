// qdv extract: the stored tree (or qdvextract's flattened names) beneath a
// target directory. Every member's levels are resolved beneath the target
// without following a symbolic link at any level, so no write lands outside
// it, whatever stands there when the run starts or changes during it.
#include <string>
#include <string_view>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/progress.h"
#include "frontend/status.h"
#include "frontend/verdict_words.h"
#include "frontend/worker_count.h"
#include "layered_tree.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/member.h"
#include "qdv/member_writers.h"
#include "qdv/new_directory.h"
#include "qdv/output_name.h"

namespace {

// Says what became of a member; true when it is all there, or left out as
// asked (an existing file skipped or kept for being newer, said or not as
// tar does). Its name, with -v, went out before it was written.
bool report(const char* archive, const CommandOptions& options, const qdv::MemberWrite& member) {
  const std::string& target = options.directory;
  const qdv::MemberResult& result = member.result;
  for (const std::string& hidden : result.leftovers_removed) {
    std::string where = target.empty() || target.back() == '/' ? target : target + "/";
    if (!member.flat) {
      for (const std::string& level : member.path.levels)
        where += level + "/";
    }
    warn((where + hidden).c_str(), leftover_removed);
  }
  const auto* name = reinterpret_cast<const unsigned char*>(member.name.data());
  std::size_t length = member.name.size();
  switch (result.outcome) {
    case qdv::MemberOutcome::Written:
      return true;
    case qdv::MemberOutcome::Short:
      complain(archive, name, length, damaged_member_words(member.available, member.length));
      return false;
    case qdv::MemberOutcome::Refused:
      if (result.refusal == qdv::Refusal::Exists && options.skip_old_files) return true;
      complain(archive, name, length, member_refusal_words(member, options.strip_components));
      return result.refusal == qdv::Refusal::Newer;
    case qdv::MemberOutcome::CannotWrite:
      complain(archive, name, length, cannot_write_words(result.host_error));
      return false;
    case qdv::MemberOutcome::Interrupted:
      // No partial file is left; the walk ends the run.
      return false;
  }
  return false;
}

// The trees killed runs left for a new directory, removed before this run
// began building its own.
void report_trees_removed(const qdv::NewDirectory& made) {
  for (const std::string& hidden : made.leftovers_removed)
    complain((made.parent_path + hidden).c_str(), tree_leftover_removed);
}

// What is to be written for `entry`: its file in the target, or a refusal
// of its name decided here. The levels --strip-components leaves off take
// no part in its path.
qdv::MemberWrite member_to_write(const qdv::Entry& entry, bool flat, std::size_t stripped) {
  qdv::MemberWrite member = qdv::member_write_of(entry);
  member.flat = flat;
  const unsigned char* name = entry.name + stripped;
  std::size_t length = entry.name_length - stripped;
  bool safe = false;
  if (flat) {
    safe = qdv::flatten_entry_name(name, length, member.flat_name);
  } else {
    member.path = qdv::split_tree_name(name, length);
    safe = member.path.verdict == qdv::TreeVerdict::Safe;
  }
  if (!safe) {
    member.decided = true;
    member.result.refusal = qdv::Refusal::UnsafeName;
  }
  return member;
}

// The directory extracted into: the one there, or one this run makes, built
// aside and put in place whole at the end, so that a failed or interrupted
// run leaves none.
struct Target {
  qdv::Directory existing;
  qdv::NewDirectory made;
  bool fresh = false;
  const qdv::Directory& root() const { return fresh ? made.tree : existing; }
};

// Opens or begins the target; says why not and returns false.
bool open_target(const CommandOptions& options, Target* target) {
  int error = qdv::platform::open_directory(options.directory.c_str(), &target->existing);
  target->fresh = qdv::platform::names_nothing(error);
  if (target->fresh) {
    target->made = qdv::begin_new_directory(options.directory);
    error = target->made.host_error;
    report_trees_removed(target->made);
  }
  if (target->fresh && target->made.link_to_nothing) {
    complain(options.directory.c_str(), "a symbolic link to nothing; nothing written");
    return false;
  }
  if (error != 0) complain(options.directory.c_str(), qdv::describe_host_error(error));
  return error == 0;
}

// Puts a new target in place; the status, or status_trouble when it could
// not be.
int finish_target(const CommandOptions& options, Target& target, int status) {
  if (!target.fresh) return status;
  if (int error = qdv::finish_new_directory(target.made)) {
    complain(options.directory.c_str(),
             "cannot put the extracted tree in place: " + qdv::describe_host_error(error));
    return status_trouble;
  }
  return status;
}

// An interrupt before a new target was put in place: it goes, with what
// was written into it.
void abandon_target(const CommandOptions& options, Target& target, const char* archive) {
  qdv::abandon_new_directory(target.made);
  complain(archive, "interrupted: nothing written; " + options.directory + " was not made");
}

// Files as any program makes them (0666 less the umask), directories 0777;
// into a new target with one exclusive create each.
qdv::OutputOptions output_options(const CommandOptions& options, const Target& target,
                                  qdv::Leftovers* leftovers) {
  qdv::OutputOptions create{options.keep_old_files || options.skip_old_files, 0666, true,
                            target.fresh, target.fresh ? nullptr : leftovers};
  create.keep_newer = options.keep_newer_files;
  return create;
}

// How much of a name --strip-components leaves off; the whole name when
// nothing is left of it to write, as tar has it.
std::size_t stripped_length(const CommandOptions& options, const unsigned char* name,
                            std::size_t length) {
  return qdv::stripped_levels_length(name, length, options.strip_components);
}

// extract --layered: the file shown at each path of the layered tree, from
// its archive, in load order and table order.
int extract_layered(const CommandOptions& options) {
  std::vector<std::string> archives = {options.archive};
  archives.insert(archives.end(), options.patterns.begin(), options.patterns.end());
  LayeredTree layered;
  if (!layered.open(archives)) return status_trouble;
  Target target;
  if (!open_target(options, &target)) return status_trouble;
  auto give_up = [&] {
    if (target.fresh) qdv::abandon_new_directory(target.made);
    return status_trouble;
  };
  // A damaged member is said when it is written.
  if (!layered.build(false)) return give_up();
  int status = layered.incomplete() ? status_incomplete : status_done;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  qdv::Leftovers leftovers;
  qdv::OutputOptions create = output_options(options, target, &leftovers);
  for (std::size_t layer = 0; layer < layered.layers(); ++layer) {
    ArchiveWalk& walk = layered.walk(layer);
    if (!walk.rewind()) return give_up();
    // The format keeps no time for a member: its archive's own stands for it.
    create.archive_modified = walk.archive().modified;
    qdv::ProtectedFiles keep = qdv::protect_archive_and_output(walk.archive());
    auto member_done = [&](const qdv::MemberWrite& member) {
      if (!report(walk.archive().path, options, member)) status = status_incomplete;
    };
    qdv::MemberWriters writers(walk.archive(), target.root(), keep, create,
                               workers_for(options.jobs), member_done);
    walk.before_interrupt([&] {
      writers.stop();
      if (target.fresh) abandon_target(options, target, walk.archive().path);
    });
    qdv::Entry entry;
    while (walk.next(entry)) {
      std::string path = layered.shown_path(layer, entry);
      if (path.empty()) continue;
      const auto* shown = reinterpret_cast<const unsigned char*>(path.data());
      std::size_t stripped = stripped_length(options, shown, path.size());
      if (options.strip_components > 0 && stripped == path.size()) continue;
      qdv::MemberWrite member = member_to_write(entry, false, 0);
      // Under the levels and name the tree shows, whichever archive spelt
      // them first.
      member.path = qdv::split_tree_name(shown + stripped, path.size() - stripped);
      if (options.verbose) {
        out.name_line(path.data(), path.size());
        out.flush();
      }
      writers.write(std::move(member));
    }
    writers.finish();
    walk.stop_if_interrupted();
    status = walk.finish(status);
  }
  status = finish_target(options, target, status);
  if (!flush_or_complain(out)) status = status_incomplete;
  return status;
}

} // namespace

int run_extract(const CommandOptions& options) {
  if (options.layered) return extract_layered(options);
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  ArchiveWalk walk(options.patterns, &out, &names);
  if (!walk.exclude_all(options.exclude, options.exclude_from)) return status_trouble;
  if (!walk.open(options.archive)) return status_trouble;
  Target target;
  if (!open_target(options, &target)) return status_trouble;
  qdv::ProtectedFiles keep = qdv::protect_archive_and_output(walk.archive());
  qdv::Leftovers leftovers;
  qdv::OutputOptions create = output_options(options, target, &leftovers);
  // The format keeps no time for a member: the archive's own stands for it.
  create.archive_modified = walk.archive().modified;

  int status = status_done;
  std::uint64_t written = 0;
  ProgressMeter meter([&walk] { return walk.count_selected(); },
                      progress_wanted(options.no_progress || options.quiet, options.verbose));
  // Every member's end is seen here, on this thread, in table order.
  auto member_done = [&](const qdv::MemberWrite& member) {
    if (!report(walk.archive().path, options, member)) status = status_incomplete;
    if (member.result.outcome == qdv::MemberOutcome::Written) ++written;
    meter.advance(1, member.available);
  };
  qdv::MemberWriters writers(walk.archive(), target.root(), keep, create, workers_for(options.jobs),
                             member_done);
  // The workers stop, and their messages come out, before an interrupt
  // ends the run.
  walk.before_interrupt([&] {
    writers.stop();
    // A directory made for this run goes with what was written into it.
    if (target.fresh) {
      abandon_target(options, target, walk.archive().path);
    } else {
      complain(walk.archive().path, interrupted_words(written, walk.count_selected().members));
    }
  });
  qdv::Entry entry;
  while (walk.next(entry)) {
    std::size_t stripped = stripped_length(options, entry.name, entry.name_length);
    if (options.strip_components > 0 && stripped == entry.name_length) {
      // Nothing is left of the name to write, as tar has it: passed over.
      meter.advance(1, entry.available);
      continue;
    }
    qdv::MemberWrite member = member_to_write(entry, options.flat, stripped);
    if (options.verbose && !member.decided) {
      out.name_line(entry.name, entry.name_length);
      out.flush();
    }
    writers.write(std::move(member));
  }
  writers.finish();
  walk.stop_if_interrupted();
  status = finish_target(options, target, status);
  meter.finish();
  if (!flush_or_complain(out)) status = status_incomplete;
  return walk.finish(status);
}
