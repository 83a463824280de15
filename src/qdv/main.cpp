// qdv: lists, prints, checks and extracts the members of .qdv archives, and
// creates and edits archives. GNU conventions: --help, --version, unique
// prefixes of long options, `--` ends the options, messages on standard
// error as "qdv: FILE: reason", status 0, 1 or 2.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/shown_name.h"
#include "frontend/status.h"
#include "frontend/worker_count.h"
#include "mount_command.h"
#include "platform/host.h"

#ifndef QDV_VERSION
// version_text pastes this between string literals, so a build that sets it must define it as a
// quoted string. Without one, the first line of --version reads "qdv unknown".
#define QDV_VERSION "unknown"
#endif

namespace {

// The version, and which of the commands that need a library found at
// build time this build has.
std::string version_text() {
  std::string text = "qdv " QDV_VERSION "\n";
  // The flags tested here and below are the ones listed_commands goes by, so --version and the
  // command lists agree about what this build has.
  text += sum_available ? "sum: built in\n"
                        : "sum: not built in (the build found no SHA-256 library)\n";
  text += mount_available ? "mount: built in\n"
                          : "mount: not built in (it needs libfuse 3, on Linux)\n";
  return text + "License MIT: the qdvextract developers.\n"
                "This is free software: you are free to change and redistribute it.\n";
}

// The whole number a word of at most `most_digits` digits names, or -1 when
// it is not one.
long whole_number_of(const std::string& word, std::size_t most_digits) {
  // The length is checked before any arithmetic, so the sum below cannot overflow: the callers
  // allow 3 or 4 digits, at most 9999. An empty word has to be refused here, or the loop would
  // pass it as 0. Leading zeros count as digits: with a limit of 4, "0012" is 12 and "00012" is
  // refused.
  if (word.empty() || word.size() > most_digits) return -1;
  long number = 0;
  for (char c : word) {
    // A sign, a space or a decimal point fails here too, so a negative result can only mean "not a
    // number".
    if (c < '0' || c > '9') return -1;
    // For "48" the number goes from 0 to 4, then to 4 * 10 + 8 = 48.
    number = number * 10 + (c - '0');
  }
  return number;
}

// The number of workers a -j word asks for, or 0 when it is not one.
unsigned workers_of(const std::string& word) {
  // Four digits bound the reading; most_workers_asked then bounds the value.
  long count = whole_number_of(word, 4);
  // A word that is no number, one above the limit and a plain "0" all come out as 0, so
  // value_problem refuses the three with a single test. The sign is tested before the cast, since
  // -1 as unsigned would be a huge count.
  return count >= 0 && count <= static_cast<long>(most_workers_asked) ? static_cast<unsigned>(count)
                                                                      : 0;
}

// What each option's word sets; one meaning for every command that takes it.
void take_names(CommandOptions& o, const std::string& v) { o.name_charset = v; }
// The flag is kept beside the path because the path alone cannot tell `-C .` from the default
// directory.
void take_directory(CommandOptions& o, const std::string& v) {
  o.directory = v;
  o.directory_given = true;
}
// The true marks the word as a LIST; run_command adds plain PATHs to the same vector with false.
// Sharing one vector is what keeps LISTs and PATHs in the order they were given.
void take_list(CommandOptions& o, const std::string& v) { o.inputs.push_back({true, v}); }
// One field serves two uses: for list it ends the names printed, for create and update it
// separates the entries read from a LIST.
void take_null(CommandOptions& o, const std::string&) { o.null_separated = true; }
// Appends, so each --exclude adds to those before it, where takers that assign, such as take_sort,
// keep the last word given.
void take_exclude(CommandOptions& o, const std::string& v) { o.exclude.push_back(v); }
void take_exclude_from(CommandOptions& o, const std::string& v) { o.exclude_from.push_back(v); }
void take_long(CommandOptions& o, const std::string&) { o.long_format = true; }
void take_json(CommandOptions& o, const std::string&) { o.json = true; }
void take_layered(CommandOptions& o, const std::string&) { o.layered = true; }

// extract and list: several archives as one tree, as qdv mount shows them.
const OptionRow layered_option = {
    Option::Layered,
    0,
    "layered",
    nullptr,
    "ARCHIVE and the operands after it are archives in load order, a later one's file over an "
    "earlier one's of a name that folds alike, as qdv mount shows them",
    take_layered};
// Only records the wish; run_command acts on it by hiding warnings before the command starts.
void take_quiet(CommandOptions& o, const std::string&) { o.quiet = true; }
void take_flat(CommandOptions& o, const std::string&) { o.flat = true; }
void take_keep_old_files(CommandOptions& o, const std::string&) { o.keep_old_files = true; }
void take_verbose(CommandOptions& o, const std::string&) { o.verbose = true; }
// value_problem has already refused each word that workers_of turns into 0, so no 0 is stored from
// here.
void take_jobs(CommandOptions& o, const std::string& v) { o.jobs = workers_of(v); }
void take_no_progress(CommandOptions& o, const std::string&) { o.no_progress = true; }
void take_like(CommandOptions& o, const std::string& v) { o.like = v; }
void take_manifest(CommandOptions& o, const std::string& v) { o.manifest = v; }
void take_foreground(CommandOptions& o, const std::string&) { o.foreground = true; }
void take_mount_option(CommandOptions& o, const std::string& v) { o.mount_options.push_back(v); }
// The one taker that clears a flag instead of setting it: the field says whether to wait, the
// option says not to.
void take_no_wait(CommandOptions& o, const std::string&) { o.wait = false; }
void take_skip_old_files(CommandOptions& o, const std::string&) { o.skip_old_files = true; }
void take_keep_newer_files(CommandOptions& o, const std::string&) { o.keep_newer_files = true; }

// The number of a --strip-components word, or -1 when it is not one.
long levels_of(const std::string& word) { return whole_number_of(word, 3); }
void take_strip_components(CommandOptions& o, const std::string& v) {
  // The cast relies on value_problem having refused what levels_of answers with -1, which would
  // otherwise become the largest unsigned number. What arrives here is 0 to 999.
  o.strip_components = static_cast<unsigned>(levels_of(v));
}
void take_dry_run(CommandOptions& o, const std::string&) { o.dry_run = true; }
void take_rename(CommandOptions& o, const std::string&) { o.rename = true; }
void take_add_only(CommandOptions& o, const std::string&) { o.add_only = true; }
void take_replace_only(CommandOptions& o, const std::string&) { o.replace_only = true; }
void take_sort(CommandOptions& o, const std::string& v) { o.sort = v; }
void take_human(CommandOptions& o, const std::string&) { o.human = true; }
void take_tree(CommandOptions& o, const std::string&) { o.tree = true; }
void take_header(CommandOptions& o, const std::string&) { o.header = true; }
void take_stat(CommandOptions& o, const std::string&) { o.stat = true; }
void take_status(CommandOptions& o, const std::string&) { o.status_only = true; }

// The levels a -d word asks for, or -1 when it is not a whole number.
long depth_of(const std::string& word) { return whole_number_of(word, 4); }
void take_depth(CommandOptions& o, const std::string& v) {
  // As for --strip-components, value_problem runs first, so -1 never reaches the cast; the range
  // is 0 to 9999.
  o.depth = static_cast<std::uint32_t>(depth_of(v));
}

// Shared by list, extract, delete and sum, so a change to how patterns match has to hold for all
// four before this text is altered. cat words its own rule, since its NAME is not always a
// pattern.
const char* const pattern_note =
    "A PATTERN is a glob over the whole stored name: * matches any run of characters, / and \\ "
    "included, ? any one character, [...] one of a set; letters A-Z match either case, and / or "
    "\\ separates the levels. A PATTERN that matches a directory (MAPS, maps/a1/) selects every "
    "member beneath it.";

// Shared by create and update, the two commands that walk directories given as PATHs.
const char* const walk_note =
    "A symbolic link to a directory, a FIFO or a device met in a walk, and the archive itself "
    "named or met, are left out with a warning, and the rest is written (status 1). A PATTERN is "
    "a glob as for list, over the stored name; an excluded directory is not walked.";

// A row gives, in order, the option, its letter (0 for none), its long name, the placeholder for
// its word (nullptr when it takes none), its help text and its taker. The long name may be nullptr
// as well, as in mount's -o.
const OptionRow names_option = {
    Option::Names,
    0,
    "names",
    "CHARSET",
    "Stored names are in CHARSET (CP1252, CP437, ...); shown and given as UTF-8",
    take_names};
// The options that mean the same on every command that takes them, each
// one row.
const OptionRow directory_option = {
    Option::Directory,
    'C',
    "directory",
    "DIR",
    "Work in the tree beneath DIR, the one read, written or compared (default: .)",
    take_directory};
// extract takes this row as well as the commands that write archives, so its help speaks of both
// writing and editing.
const OptionRow verbose_option = {
    Option::Verbose,
    'v',
    "verbose",
    nullptr,
    "Print each member's name as it is written; for an edit, what became of each",
    take_verbose};
const OptionRow dry_run_option = {
    Option::DryRun, 'n', "dry-run", nullptr, "Say what would be done (with -v), and write nothing",
    take_dry_run};
// info has a row of its own for the same option, because its output is one object and not one a
// line.
const OptionRow json_option = {Option::Json,
                               0,
                               "json",
                               nullptr,
                               "One JSON object a line; for an edit, what each member became",
                               take_json};
// diff and sum give Option::Quiet rows of their own with other help texts, and sum gives it no
// letter. All of them use take_quiet, so run_command treats them alike.
const OptionRow quiet_option = {
    Option::Quiet,
    'q',
    "quiet",
    nullptr,
    "Print no warnings and no progress line; what a warning is of still sets the status",
    take_quiet};
const OptionRow no_progress_option = {
    Option::NoProgress, 0, "no-progress", nullptr, "Never show the progress line",
    take_no_progress};
// update has its own row with a shorter text, but the same option and taker, so a LIST is
// collected in the same way for both.
const OptionRow files_from_option = {
    Option::FilesFrom,
    'T',
    "files-from",
    "LIST",
    "Stored names, one a line (- for standard input), where it stands among the PATHs; may be "
    "given again",
    take_list};
// Has no letter here, while list gives the same option the letter 0 and a text about output.
const OptionRow null_list_option = {
    Option::Null, 0, "null", nullptr, "LIST entries end in NUL bytes instead of newlines",
    take_null};
const OptionRow exclude_option = {Option::Exclude,
                                  0,
                                  "exclude",
                                  "PATTERN",
                                  "Leave out names matching PATTERN, and all beneath them",
                                  take_exclude};
// Patterns and pattern files go into separate vectors, so a command cannot tell in which order
// --exclude and --exclude-from were mixed.
const OptionRow exclude_from_option = {Option::ExcludeFrom,
                                       0,
                                       "exclude-from",
                                       "FILE",
                                       "Leave out names matching a PATTERN of FILE, one a line",
                                       take_exclude_from};
const OptionRow no_wait_option = {
    Option::NoWait,
    0,
    "no-wait",
    nullptr,
    "Fail at once when another edit of ARCHIVE is under way, instead of waiting for it",
    take_no_wait};
// Takes the letter h, which run reads as help only where a command's name would stand or straight
// after `help`.
const OptionRow human_option = {Option::HumanReadable,
                                'h',
                                "human-readable",
                                nullptr,
                                "Sizes in K, M, G (powers of 1024), as ls -lh and du -h show them",
                                take_human};
// The 8 in the text limits the default alone; a number that is given may go up to
// most_workers_asked.
const OptionRow jobs_option = {
    Option::Jobs, 'j', "jobs", "N", "Copy or hash with N workers (default: the CPUs, at most 8)",
    take_jobs};

// After the option rows, a table names the operands that must be given, how many more may follow,
// the pairs of options that cannot go together, a closing note for the help (or nullptr) and the
// function that runs the command. The five pairs with Option::Layered leave that listing to plain
// names, ended by newlines or, with --null, by NUL bytes.
const CommandTable list_command = {
    "list",
    "ARCHIVE [PATTERN]...",
    "List the stored names, in table order",
    "List the stored names of ARCHIVE in table order, or those that match a PATTERN.",
    {{Option::Long, 'l', "long", nullptr, "Each member's length and offset, and a total",
      take_long},
     json_option,
     {Option::Null, '0', "null", nullptr,
      "End each name with a NUL byte, not a newline (for create --null -T)", take_null},
     names_option,
     {Option::Sort, 0, "sort", "KEY",
      "List by KEY: name (A-Z folded), size (largest first) or offset", take_sort},
     human_option,
     {Option::Tree, 0, "tree", nullptr,
      "The stored tree, each level two columns in, with the bytes beneath each directory",
      take_tree},
     {Option::Header, 0, "header", nullptr,
      "With --json, a first line of the header's uninterpreted bytes", take_header},
     exclude_option,
     exclude_from_option,
     quiet_option,
     layered_option},
    {"ARCHIVE"},
    any_number,
    {{Option::Long, Option::Json},
     {Option::Null, Option::Long},
     {Option::Null, Option::Json},
     {Option::Tree, Option::Json},
     {Option::Tree, Option::Null},
     {Option::Layered, Option::Long},
     {Option::Layered, Option::Json},
     {Option::Layered, Option::Names},
     {Option::Layered, Option::Tree},
     {Option::Layered, Option::Sort}},
    pattern_note,
    run_list};

// NAME is a required operand here, unlike PATTERN for list: an archive alone is not taken as a
// wish for every member. The NAMEs reach run_cat in options.patterns, in the order given.
const CommandTable cat_command = {
    "cat",
    "ARCHIVE NAME...",
    "Write the named members' bytes to standard output",
    "Write the bytes of the members named to standard output, in the order the NAMEs are given. "
    "A NAME is a whole stored name, or with * ? or [ a pattern, which writes every member it "
    "matches (or that lies beneath a directory it matches) in table order. Letters A-Z match "
    "either case, and / or \\ separates the levels.",
    {names_option, quiet_option},
    {"ARCHIVE", "NAME"},
    any_number,
    {},
    nullptr,
    run_cat};

// The three options about existing files each give a different answer to the same question, so all
// three pairings of them are listed as clashes. A fourth such option would need a pair with each
// of these.
const CommandTable extract_command = {
    "extract",
    "ARCHIVE [PATTERN]...",
    "Write the members as the stored tree beneath a directory",
    "Write the members of ARCHIVE, or those that match a PATTERN, as the stored tree beneath a "
    "directory, never following a symbolic link and never writing outside it.",
    {directory_option,
     {Option::Flat, 0, "flat", nullptr,
      "qdvextract's flattened names (\\ and / become _), all in DIR", take_flat},
     {Option::KeepOldFiles, 'k', "keep-old-files", nullptr, "Refuse to replace any existing file",
      take_keep_old_files},
     {Option::SkipOldFiles, 0, "skip-old-files", nullptr,
      "Leave every existing file as it is, and say nothing of it", take_skip_old_files},
     {Option::KeepNewerFiles, 0, "keep-newer-files", nullptr,
      "Leave an existing file as it is when it is as new as ARCHIVE or newer",
      take_keep_newer_files},
     {Option::StripComponents, 0, "strip-components", "N",
      "Leave off the first N levels of each stored name; a member with no more is not written",
      take_strip_components},
     verbose_option,
     jobs_option,
     no_progress_option,
     names_option,
     exclude_option,
     exclude_from_option,
     quiet_option,
     layered_option},
    {"ARCHIVE"},
    any_number,
    {{Option::KeepOldFiles, Option::SkipOldFiles},
     {Option::KeepOldFiles, Option::KeepNewerFiles},
     {Option::SkipOldFiles, Option::KeepNewerFiles},
     {Option::Layered, Option::Flat},
     {Option::Layered, Option::Names}},
    pattern_note,
    run_extract};

// PATH is not a required operand, because the names can come from -T alone. PATHs and LISTs arrive
// in options.inputs in command-line order, which is the order the files are stored in.
const CommandTable create_command = {
    "create",
    "ARCHIVE [PATH]...",
    "Write an archive of files, replacing ARCHIVE whole",
    "Write an archive of the files given, in the order given, replacing ARCHIVE whole. A PATH "
    "that is a directory is walked in byte order; each file is stored under its path with "
    "backslashes.",
    {directory_option,
     files_from_option,
     null_list_option,
     exclude_option,
     exclude_from_option,
     jobs_option,
     no_progress_option,
     {Option::Like, 0, "like", "OLD",
      "Take the header's and the same-named members' uninterpreted bytes and stored names from "
      "OLD",
      take_like},
     names_option,
     no_wait_option,
     verbose_option,
     dry_run_option,
     json_option,
     quiet_option},
    {"ARCHIVE"},
    any_number,
    {},
    walk_note,
    run_create};

// No operand may follow ARCHIVE, so a check covers the whole archive and cannot be narrowed by a
// pattern.
const CommandTable check_command = {"check",
                                    "ARCHIVE",
                                    "Report damage and names unsafe to extract",
                                    "Report what is damaged in ARCHIVE, and the names that are "
                                    "unsafe to extract or that would write the same file.",
                                    {names_option, quiet_option, json_option},
                                    {"ARCHIVE"},
                                    0,
                                    {},
                                    nullptr,
                                    run_check};

// --add-only and --replace-only clash because a file's name either has a member or has not: under
// both rules at once, every file would be refused. With neither, both kinds of file are taken.
const CommandTable update_command = {
    "update",
    "ARCHIVE [PATH]...",
    "Put files in place of the members of their names",
    "Put each file in place of the member of its stored name, which the member keeps as it is "
    "stored, and add the files of new names at the end, saying so; every other byte of ARCHIVE "
    "stays as it is.",
    {directory_option,
     {Option::FilesFrom, 'T', "files-from", "LIST",
      "Stored names, one a line (- for standard input), as for create", take_list},
     null_list_option,
     exclude_option,
     exclude_from_option,
     jobs_option,
     no_wait_option,
     names_option,
     {Option::Rename, 0, "rename", nullptr,
      "A replaced member takes the name as given (its case, its separators), not its own",
      take_rename},
     {Option::AddOnly, 0, "add-only", nullptr,
      "Only add: a file whose name a member has is refused, and nothing written", take_add_only},
     {Option::ReplaceOnly, 0, "replace-only", nullptr,
      "Only replace: a file whose name no member has is refused, and nothing written",
      take_replace_only},
     verbose_option,
     dry_run_option,
     json_option,
     quiet_option},
    {"ARCHIVE"},
    any_number,
    {{Option::AddOnly, Option::ReplaceOnly}},
    walk_note,
    run_update};

// PATTERN is required, so that leaving it out is an error and not a request to remove everything.
const CommandTable delete_command = {"delete",
                                     "ARCHIVE PATTERN...",
                                     "Remove the members that match",
                                     "Remove the members of ARCHIVE that match a PATTERN.",
                                     {jobs_option, no_wait_option, names_option, exclude_option,
                                      exclude_from_option, verbose_option, dry_run_option,
                                      json_option, quiet_option},
                                     {"ARCHIVE", "PATTERN"},
                                     any_number,
                                     {},
                                     pattern_note,
                                     run_delete};

// The other side is either a second operand or the tree of -C. Clash pairs hold options and not
// operands, so the table by itself admits both together, or neither; options.patterns and
// directory_given carry what was given to run_diff.
const CommandTable diff_command = {
    "diff",
    "ARCHIVE OTHER | -C DIR ARCHIVE",
    "Say which members differ between two archives, or a tree",
    "Say which members differ between ARCHIVE and OTHER, another archive, or the tree beneath "
    "DIR as extract writes it: - only in ARCHIVE, + only in the other, M bytes differ.",
    {directory_option,
     json_option,
     {Option::Quiet, 'q', "quiet", nullptr, "Print nothing; the status says", take_quiet},
     names_option,
     exclude_option,
     exclude_from_option,
     {Option::Stat, 0, "stat", nullptr,
      "Old and new sizes of each member that differs, and a summary line", take_stat}},
    {"ARCHIVE"},
    1,
    {{Option::Json, Option::Quiet}, {Option::Stat, Option::Json}, {Option::Stat, Option::Quiet}},
    nullptr,
    run_diff};

// --check carries its MANIFEST as the option's word, so the operands after ARCHIVE stay patterns
// when checking too. The table exists whether or not the build has a SHA-256 library; only the
// listing of it depends on that.
const CommandTable sum_command = {
    "sum",
    "ARCHIVE [PATTERN]...",
    "SHA-256 of each member, as sha256sum prints it, or check them",
    "Print the SHA-256 of each member, or of those that match a PATTERN, as sha256sum prints it "
    "for the extracted tree; or check the members against a manifest of such lines.",
    {{Option::Check, 'c', "check", "MANIFEST", "Check the members against MANIFEST", take_manifest},
     json_option,
     jobs_option,
     {Option::Quiet, 0, "quiet", nullptr, "With -c, print no line for a member that is OK",
      take_quiet},
     {Option::Status, 0, "status", nullptr,
      "With -c, print nothing but what cannot be read; the status says", take_status},
     names_option,
     exclude_option,
     exclude_from_option},
    {"ARCHIVE"},
    any_number,
    {{Option::Json, Option::Status}},
    pattern_note,
    run_sum};

// Takes no pattern or exclusion, so the totals are of whole directories; --max-depth limits which
// of them are shown.
const CommandTable du_command = {
    "du",
    "ARCHIVE",
    "Bytes and members beneath each directory, largest first",
    "Print the bytes and the members beneath each directory of the stored tree, the whole "
    "archive as ., largest first, as du -s on each directory of the extracted tree sorted "
    "would: BYTES, MEMBERS and the directory's path, separated by tabs.",
    {{Option::MaxDepth, 'd', "max-depth", "N", "Only directories at most N levels down",
      take_depth},
     human_option,
     names_option},
    {"ARCHIVE"},
    0,
    {},
    "A directory is a level of the stored names, / and \\ alike, its letters as stored.",
    run_du};

// --human-readable and --json clash here, though in list and its table they may stand together.
const CommandTable info_command = {
    "info",
    "ARCHIVE",
    "Members, bytes, the table's place and the unused bytes",
    "Print the number of members and their bytes, the file's size, where the table starts, the "
    "bytes between the header and the table that no member holds (free) and that two or more "
    "hold (overlapping), and the header's bytes as xxd -a shows them when any it leaves "
    "uninterpreted is set.",
    {human_option,
     {Option::Json, 0, "json", nullptr,
      "One JSON object; header_hex, the header's uninterpreted bytes, when any is set", take_json}},
    {"ARCHIVE"},
    0,
    {{Option::HumanReadable, Option::Json}},
    nullptr,
    run_info};

// run_command knows nothing of MOUNTPOINT: it puts the first operand in options.archive and the
// rest in options.patterns. For `mount a.qdv b.qdv dir` the archive is a.qdv and the patterns are
// b.qdv and dir, so the mount point is the last pattern. Each -o word is stored with its commas
// still in it.
const CommandTable mount_command = {
    "mount",
    "ARCHIVE [MORE]... MOUNTPOINT",
    "Show the stored tree at MOUNTPOINT (FUSE), read-only or to edit",
    "Show the stored tree of ARCHIVE at MOUNTPOINT, an empty directory, as extract would write "
    "it; read-only, or with -o rw to edit, the archive rewritten when unmounted. With MORE "
    "archives, all of them in load order, a later one's file over an earlier one's of a name "
    "that folds alike; -o rw writes into the last alone.",
    {{Option::Foreground, 'f', "foreground", nullptr,
      "Serve in the foreground until unmounted or interrupted", take_foreground},
     {Option::MountOption, 'o', nullptr, "OPTION,...",
      "Mount options, comma-separated: ignore_case (A-Z folded in lookups), names=CHARSET (as "
      "--names), rw, commit=SECONDS, recover or discard (a killed rw mount's changes), or "
      "libfuse's own",
      take_mount_option},
     names_option,
     quiet_option},
    {"ARCHIVE", "MOUNTPOINT"},
    any_number,
    {},
    nullptr,
    run_mount};

// `help` is read by hand: it takes a command's name and nothing else.
const CommandTable help_command = {"help",
                                   "[COMMAND]",
                                   "Print this list, or the options of COMMAND",
                                   "Print the list of commands, or the options of COMMAND.",
                                   {},
                                   {},
                                   1,
                                   {}};

// A command can be run only if it is entered here, since command_named searches this vector. It
// holds pointers to the tables themselves, which lets listed_commands and run recognise a command
// by its address. The order here is also the order of listed_commands.
const std::vector<const CommandTable*> commands = {
    &list_command,   &cat_command,    &extract_command, &create_command, &check_command,
    &update_command, &delete_command, &diff_command,    &sum_command,    &du_command,
    &info_command,   &mount_command,  &help_command};

// The commands the lists show: those this build has (mount needs FUSE, sum
// a SHA-256 library). The others still answer that they are not built.
const std::vector<const CommandTable*> listed_commands = [] {
  // Runs once, before main. It can read `commands` because globals of one file are initialised in
  // the order they are defined, and that vector stands above.
  std::vector<const CommandTable*> built;
  for (const CommandTable* command : commands) {
    if (command == &mount_command && !mount_available) continue;
    if (command == &sum_command && !sum_available) continue;
    built.push_back(command);
  }
  return built;
}();

// Help and version text through the host's own write, so that a write that
// fails is known: the run then did not do what it was asked.
int print(const std::string& text) {
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  out.write(text.data(), text.size());
  // The result of the write is judged at the flush, so a full disk or a closed pipe turns into
  // status_trouble here and not into a silent success.
  return flush_or_complain(out) ? status_done : status_trouble;
}

// Returns the status so that callers can report and leave in one statement. `help_words` is the
// command line to suggest, such as "qdv list --help".
int usage_error(const std::string& problem, const std::string& help_words) {
  complain(problem);
  std::fprintf(stderr, "Try '%s' for more information.\n", help_words.c_str());
  return status_trouble;
}

// Takes whole names only: unique prefixes are for long options, so `qdv lis` ends in
// not_a_command. It searches `commands` and not listed_commands, so a command this build lacks is
// still found and can answer for itself.
const CommandTable* command_named(std::string_view name) {
  for (const CommandTable* command : commands) {
    if (name == command->name) return command;
  }
  return nullptr;
}

int not_a_command(std::string_view word) {
  std::string shown_word(word);
  // nullptr means no name was near enough to suggest, and the message then points to the help.
  const CommandTable* nearest = nearest_command(word, commands);
  std::string text = "'" + shown_word + "' is not a qdv command";
  complain(nearest != nullptr ? text + "; did you mean '" + nearest->name + "'?"
                              : text + "; see 'qdv help'");
  return status_trouble;
}

// Whether `word` is --NAME or a unique start of it, as getopt_long takes it.
bool is_long_option(std::string_view word, std::string_view name, std::size_t shortest) {
  if (word.rfind("--", 0) != 0) return false;
  // Cuts off the dashes and any "=VALUE". In "--names=CP437" the '=' is at 7, so 7 - 2 = 5
  // characters remain: "names". With no '=', find gives npos, and npos - 2 still exceeds the
  // word's length, so substr takes the rest. The subtraction cannot wrap, as the first two
  // characters are dashes.
  std::string_view given = word.substr(2, word.find('=') - 2);
  // `shortest` stands in for a search of the other options: the caller passes the length from
  // which a start is unique. It must be at least 1, since a bare "--" leaves an empty start, which
  // fits any name.
  return given.size() >= shortest && name.rfind(given, 0) == 0;
}

// nullptr means the command has no row for the option; run_command then passes over the word.
const OptionRow* row_of(const CommandTable& command, Option option) {
  for (const OptionRow& row : command.options) {
    if (row.option == option) return &row;
  }
  return nullptr;
}

// The words as the command's options, in command-line order: each option
// through its own taker, the operands after ARCHIVE as patterns and, for
// create and update, as PATHs among the LISTs.
int run_command(const CommandTable& command, const ParsedCommand& parsed) {
  CommandOptions options;
  // Relies on parse_command having succeeded: every table but help's requires ARCHIVE, and run
  // deals with help before it gets here.
  options.archive = parsed.operands[0];
  bool archive_seen = false;
  // Goes through the words and not parsed.operands, because only the words keep options and
  // operands in their mixed order. `create A x -T l y` gives the inputs x, the LIST l, then y.
  for (const GivenWord& word : parsed.words) {
    if (word.option == Option::Operand) {
      // The first operand is the archive, already stored above. A flag is needed to skip it, as
      // options may come before it: in `extract -C d A p` it is the second word.
      if (archive_seen) {
        // Each later operand goes into both vectors whatever the command is; the command's own
        // function reads the one it needs.
        options.patterns.push_back(word.value);
        options.inputs.push_back({false, word.value});
      }
      archive_seen = true;
    } else if (const OptionRow* row = row_of(command, word.option); row && row->take) {
      // Because takers run in command-line order, the last of a repeated option wins where the
      // taker assigns, and all of them count where it appends.
      row->take(options, word.value);
    }
  }
  // Has to come before the command runs, so that its earliest warnings are held back too.
  if (options.quiet) hide_warnings();
  return command.run(options);
}

// What is wrong with an option's value: an empty character set names
// none, and workers are a whole number.
std::string value_problem(const ParsedCommand& parsed) {
  // Every word is checked, not just the one that would win: `-j 0 -j 4` is refused although the 4
  // would be used.
  for (const GivenWord& word : parsed.words) {
    if (word.option == Option::Names && word.value.empty()) {
      return "option '--names' needs a CHARSET, not an empty word";
    }
    // levels_of reads at most three digits, so 999 passes and 1000 is refused in the same way as a
    // word of letters. 0 is allowed.
    if (word.option == Option::StripComponents && levels_of(word.value) < 0) {
      std::string problem = "option '--strip-components' takes a whole number of levels, not '";
      qdv::append_shown_name(problem, word.value.data(), word.value.size());
      return problem + "'";
    }
    // Keys must be written in full; the leave to shorten covers the option's name, not its value.
    if (word.option == Option::Sort && word.value != "name" && word.value != "size" &&
        word.value != "offset") {
      std::string problem = "invalid argument '";
      qdv::append_shown_name(problem, word.value.data(), word.value.size());
      return problem + "' for '--sort'; valid arguments are 'name', 'size' and 'offset'";
    }
    // Only a negative answer is a fault, so a depth of 0 is accepted.
    if (word.option == Option::MaxDepth && depth_of(word.value) < 0) {
      std::string problem = "option '--max-depth' takes a whole number of levels, not '";
      qdv::append_shown_name(problem, word.value.data(), word.value.size());
      return problem + "'";
    }
    // Tests for 0 and not for a negative number, as workers_of is unsigned and gives 0 for each
    // word it refuses, "0" included.
    if (word.option == Option::Jobs && workers_of(word.value) == 0) {
      std::string problem = "option '--jobs' takes a whole number from 1 to ";
      problem += std::to_string(most_workers_asked);
      problem += ", not '";
      qdv::append_shown_name(problem, word.value.data(), word.value.size());
      problem += "'";
      return problem;
    }
  }
  // An empty text means that nothing is wrong, which is what run tests for.
  return "";
}

int run(int argc, char** argv) {
  if (argc < 2) {
    // The same text as --help prints, but on standard error and with status_trouble: a run without
    // a command was not asked for help.
    std::fputs(command_list(listed_commands).c_str(), stderr);
    return status_trouble;
  }
  std::string_view first = argv[1];
  // One letter is enough here and for --version below, as these are the only two long options that
  // can stand in place of a command and they begin differently.
  if (first == "-h" || is_long_option(first, "help", 1))
    return print(command_list(listed_commands));
  if (is_long_option(first, "version", 1)) return print(version_text());
  // Comes after the two tests above, so whatever still begins with a dash is unknown. For a lone
  // "-", substr(1, 1) starts at the end of the word and gives an empty string; it does not throw.
  if (first.rfind("-", 0) == 0) {
    return usage_error(first.rfind("--", 0) == 0
                           ? "unrecognized option '" + std::string(first) + "'"
                           : "invalid option -- '" + std::string(first.substr(1, 1)) + "'",
                       "qdv --help");
  }
  // Must be caught before the general path below: help_command names no function to run, and its
  // operand is no archive.
  if (first == "help") {
    if (argc < 3 || std::string_view(argv[2]) == "-h" || is_long_option(argv[2], "help", 1)) {
      return print(command_list(listed_commands));
    }
    if (argc > 3)
      return usage_error("help: extra operand '" + std::string(argv[3]) + "'", "qdv help");
    const CommandTable* topic = command_named(argv[2]);
    if (topic == nullptr) return not_a_command(argv[2]);
    // `qdv help help` shows the whole list, as `qdv help` does.
    return print(topic == &help_command ? command_list(listed_commands) : command_help(*topic));
  }
  const CommandTable* command = command_named(first);
  if (command == nullptr) return not_a_command(first);

  ParsedCommand parsed;
  std::string problem;
  std::string try_words = std::string("qdv ") + command->name + " --help";
  // The shift by one puts the command's name at index 0, where a program's own name stands in an
  // argument vector, with the command's words after it.
  if (!parse_command(*command, argc - 1, argv + 1, parsed, problem)) {
    return usage_error(problem, try_words);
  }
  // Comes before the values are checked, so `qdv list --sort=x --help` prints the help and does
  // not complain of x.
  if (parsed.has(Option::Help)) return print(command_help(*command));
  // Must stay ahead of run_command, whose takers cast the numbers without checking them again.
  problem = value_problem(parsed);
  if (!problem.empty()) return usage_error(problem, try_words);
  return run_command(*command, parsed);
}

// Whether --names is given: the host then takes every name as UTF-8, the
// command line's own included.
bool names_given(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // What follows "--" is operands, so a member named "--names" there does not switch the
    // character set.
    if (word == "--") return false;
    // Two letters are asked for because "--n" could also begin --null, --no-wait or --no-progress.
    // The command is not known yet, so the limit has to suit all of them.
    if (is_long_option(word, "names", 2)) return true;
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  qdv::platform::prepare_process();
  try {
    // Must come before program_arguments, which delivers the command line's own words and so has
    // to know by then how they are to be read.
    if (names_given(argc, argv)) qdv::platform::use_utf8_names();
    // These strings own the characters that `pointers` refers to, so they have to live until run
    // returns.
    std::vector<std::string> words = qdv::platform::program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& word : words) {
      // The host's own way to ask for help (`/?` on Windows), before a `--`.
      if (word == "--") break;
      // Turning the word into --help lets run and the command parser deal with one spelling. It is
      // done before any pointer is taken, because assigning to a string may move its characters.
      if (qdv::platform::asks_for_help(word)) word = "--help";
    }
    for (std::string& word : words)
      pointers.push_back(word.data());
    // An argument vector ends in a null pointer that its count leaves out, hence words.size()
    // below and not pointers.size().
    pointers.push_back(nullptr);
    return run(static_cast<int>(words.size()), pointers.data());
  } catch (const std::bad_alloc&) {
    // Every table is read as it comes, so this is a host short of memory.
    std::fprintf(stderr, "qdv: not enough memory\n");
  } catch (const std::exception& error) {
    // std::bad_alloc derives from std::exception, so its handler has to stay above this one to be
    // reached.
    std::fprintf(stderr, "qdv: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "qdv: unexpected failure\n");
  }
  // Reached only from the handlers above, so any exception ends in status_trouble.
  return status_trouble;
}
