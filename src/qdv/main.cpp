// qdv: lists, prints, checks and extracts the members of .qdv archives, and
// creates and edits archives. GNU conventions: --help, --version, unique
// prefixes of long options, `--` ends the options, messages on standard
// error as "qdv: FILE: reason", status 0, 1 or 2.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "common/shown_name.h"
#include "diagnostics.h"
#include "mount/mount_command.h"
#include "platform/host.h"
#include "status.h"

#ifndef QDV_VERSION
#define QDV_VERSION "unknown"
#endif

namespace {

const char* const version_text =
    "qdv " QDV_VERSION "\nLicense MIT: the qdvextract developers.\n"
    "This is free software: you are free to change and redistribute it.\n";

const char* const pattern_note =
    "A PATTERN is a glob: * and ? within a level, [...] a set; letters A-Z match either case, "
    "and / or \\ separates the levels.";

const char* const walk_note =
    "A symbolic link to a directory, a FIFO or a device met in a walk, and the archive itself "
    "named or met, are left out with a warning, and the rest is written (status 1). A PATTERN is "
    "a glob as for list, over the stored name; an excluded directory is not walked.";

const OptionSpec names_option = {
    Option::Names, 0, "names", "CHARSET",
    "Stored names are in CHARSET (CP1252, CP437, ...); shown and given as UTF-8"};
const OptionSpec directory_option = {Option::Directory, 'C', "directory", "DIR",
                                     "Take PATHs and LIST lines beneath DIR"};
const OptionSpec files_from_option = {
    Option::FilesFrom, 'T', "files-from", "LIST",
    "Stored names, one a line (- for standard input), where it stands among the PATHs; may be "
    "given again"};
const OptionSpec null_list_option = {Option::Null, 0, "null", nullptr,
                                     "LIST entries end in NUL bytes instead of newlines"};
const OptionSpec exclude_option = {Option::Exclude, 0, "exclude", "PATTERN",
                                   "Leave out names matching PATTERN, and all beneath them"};
const OptionSpec exclude_from_option = {Option::ExcludeFrom, 0, "exclude-from", "FILE",
                                        "Leave out names matching a PATTERN of FILE, one a line"};
const OptionSpec no_wait_option = {
    Option::NoWait, 0, "no-wait", nullptr,
    "Fail at once when another edit of ARCHIVE is under way, instead of waiting for it"};

const CommandSpec list_command = {
    "list",
    "ARCHIVE [PATTERN]...",
    "List the stored names, in table order",
    "List the stored names of ARCHIVE in table order, or those that match a PATTERN.",
    {{Option::Long, 'l', "long", nullptr, "Each member's length and offset, and a total"},
     {Option::Json, 0, "json", nullptr, "One JSON object a member a line"},
     {Option::Null, '0', "null", nullptr,
      "End each name with a NUL byte, not a newline (for create --null -T)"},
     names_option},
    {"ARCHIVE"},
    any_number,
    {{Option::Long, Option::Json}, {Option::Null, Option::Long}, {Option::Null, Option::Json}},
    pattern_note};

const CommandSpec cat_command = {
    "cat",
    "ARCHIVE NAME...",
    "Write the named members' bytes to standard output",
    "Write the bytes of the members named to standard output, in the order the NAMEs are given. "
    "A NAME is a whole stored name, or with * ? or [ a pattern, which writes every member it "
    "matches in table order. Letters A-Z match either case, and / or \\ separates the levels.",
    {names_option},
    {"ARCHIVE", "NAME"},
    any_number,
    {}};

const CommandSpec extract_command = {
    "extract",
    "ARCHIVE [PATTERN]...",
    "Write the members as the stored tree beneath a directory",
    "Write the members of ARCHIVE, or those that match a PATTERN, as the stored tree beneath a "
    "directory, never following a symbolic link and never writing outside it.",
    {{Option::Directory, 'C', "directory", "DIR", "Extract beneath DIR (default: .)"},
     {Option::Flat, 0, "flat", nullptr,
      "qdvextract's flattened names (\\ and / become _), all in DIR"},
     {Option::KeepOldFiles, 'k', "keep-old-files", nullptr, "Refuse to replace any existing file"},
     {Option::Verbose, 'v', "verbose", nullptr, "Print each name as it is written"},
     {Option::Jobs, 'j', "jobs", "N", "Write with N workers (default: the CPUs, at most 8)"},
     {Option::NoProgress, 0, "no-progress", nullptr, "Never show the progress line"},
     names_option},
    {"ARCHIVE"},
    any_number,
    {},
    pattern_note};

const CommandSpec create_command = {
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
     {Option::Jobs, 'j', "jobs", "N", "Copy with N workers (default: the CPUs, at most 8)"},
     {Option::NoProgress, 0, "no-progress", nullptr, "Never show the progress line"},
     {Option::Like, 0, "like", "OLD",
      "Take the header's and the same-named members' uninterpreted bytes and stored names from "
      "OLD"},
     names_option,
     no_wait_option},
    {"ARCHIVE"},
    any_number,
    {},
    walk_note};

const CommandSpec check_command = {"check",
                                   "ARCHIVE",
                                   "Report damage and names unsafe to extract",
                                   "Report what is damaged in ARCHIVE, and the names that are "
                                   "unsafe to extract or that would write the same file.",
                                   {names_option},
                                   {"ARCHIVE"},
                                   0,
                                   {}};

const CommandSpec update_command = {
    "update",
    "ARCHIVE [PATH]...",
    "Put files in place of the members of their names",
    "Put each file in place of the member of its stored name, and add the files of new names at "
    "the end; every other byte of ARCHIVE stays as it is.",
    {directory_option,
     {Option::FilesFrom, 'T', "files-from", "LIST",
      "Stored names, one a line (- for standard input), as for create"},
     null_list_option,
     exclude_option,
     exclude_from_option,
     no_wait_option},
    {"ARCHIVE"},
    any_number,
    {},
    walk_note};

const CommandSpec delete_command = {"delete",
                                    "ARCHIVE PATTERN...",
                                    "Remove the members that match",
                                    "Remove the members of ARCHIVE that match a PATTERN.",
                                    {no_wait_option},
                                    {"ARCHIVE", "PATTERN"},
                                    any_number,
                                    {},
                                    pattern_note};

const CommandSpec diff_command = {
    "diff",
    "ARCHIVE OTHER | -C DIR ARCHIVE",
    "Say which members differ between two archives, or a tree",
    "Say which members differ between ARCHIVE and OTHER, another archive, or the tree beneath "
    "DIR as extract writes it: - only in ARCHIVE, + only in the other, M bytes differ.",
    {{Option::Directory, 'C', "directory", "DIR",
      "Compare with the tree beneath DIR, as extract writes it"},
     {Option::Json, 0, "json", nullptr, "One JSON object a difference a line"},
     {Option::Quiet, 'q', "quiet", nullptr, "Print nothing; the status says"}},
    {"ARCHIVE"},
    1,
    {{Option::Json, Option::Quiet}}};

const CommandSpec sum_command = {
    "sum",
    "ARCHIVE [PATTERN]...",
    "SHA-256 of each member, as sha256sum prints it, or check them",
    "Print the SHA-256 of each member, or of those that match a PATTERN, as sha256sum prints it "
    "for the extracted tree; or check the members against a manifest of such lines.",
    {{Option::Check, 'c', "check", "MANIFEST", "Check the members against MANIFEST"}},
    {"ARCHIVE"},
    any_number,
    {},
    pattern_note};

const CommandSpec mount_command = {
    "mount",
    "ARCHIVE MOUNTPOINT",
    "Show the stored tree read-only at MOUNTPOINT (FUSE)",
    "Show the stored tree of ARCHIVE read-only at MOUNTPOINT, an empty directory, as extract "
    "would write it.",
    {{Option::Foreground, 'f', "foreground", nullptr,
      "Serve in the foreground until unmounted or interrupted"},
     {Option::MountOption, 'o', nullptr, "OPTION,...",
      "Mount options, comma-separated: ignore_case (A-Z folded in lookups), or libfuse's own"}},
    {"ARCHIVE", "MOUNTPOINT"},
    0,
    {}};

// `help` is read by hand: it takes a command's name and nothing else.
const CommandSpec help_command = {"help",
                                  "[COMMAND]",
                                  "Print this list, or the options of COMMAND",
                                  "Print the list of commands, or the options of COMMAND.",
                                  {},
                                  {},
                                  1,
                                  {}};

const std::vector<const CommandSpec*> commands = {&list_command,   &cat_command,   &extract_command,
                                                  &create_command, &check_command, &update_command,
                                                  &delete_command, &diff_command,  &sum_command,
                                                  &mount_command,  &help_command};

// Help and version text through the host's own write, so that a write that
// fails is known: the run then did not do what it was asked.
int print(const std::string& text) {
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  out.write(text.data(), text.size());
  return flush_or_complain(out) ? status_done : status_trouble;
}

int usage_error(const std::string& problem, const std::string& help_words) {
  complain(problem);
  std::fprintf(stderr, "Try '%s' for more information.\n", help_words.c_str());
  return status_trouble;
}

const CommandSpec* command_named(std::string_view name) {
  for (const CommandSpec* command : commands) {
    if (name == command->name) return command;
  }
  return nullptr;
}

int not_a_command(std::string_view word) {
  std::string shown_word(word);
  const CommandSpec* nearest = nearest_command(word, commands);
  std::string text = "'" + shown_word + "' is not a qdv command";
  complain(nearest != nullptr ? text + "; did you mean '" + nearest->name + "'?"
                              : text + "; see 'qdv help'");
  return status_trouble;
}

// Whether `word` is --NAME or a unique start of it, as getopt_long takes it.
bool is_long_option(std::string_view word, std::string_view name, std::size_t shortest) {
  if (word.rfind("--", 0) != 0) return false;
  std::string_view given = word.substr(2, word.find('=') - 2);
  return given.size() >= shortest && name.rfind(given, 0) == 0;
}

// More workers than this is a slip of the finger.
constexpr unsigned most_workers = 1024;

// The number of workers a -j word asks for, or 0 when it is not one.
unsigned workers_of(const std::string& word) {
  if (word.empty() || word.size() > 4) return 0;
  unsigned count = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + static_cast<unsigned>(c - '0');
  }
  return count <= most_workers ? count : 0;
}

std::vector<CreateInput> inputs_in_order(const ParsedCommand& parsed) {
  std::vector<CreateInput> inputs;
  bool archive_seen = false;
  for (const GivenWord& word : parsed.words) {
    if (word.option == Option::FilesFrom) {
      inputs.push_back({true, word.value});
    } else if (word.option == Option::Operand) {
      if (archive_seen) inputs.push_back({false, word.value});
      archive_seen = true;
    }
  }
  return inputs;
}

std::vector<std::string> after_first(const std::vector<std::string>& operands) {
  return {operands.begin() + (operands.empty() ? 0 : 1), operands.end()};
}

int run_command(const CommandSpec& command, const ParsedCommand& parsed) {
  const std::vector<std::string>& operands = parsed.operands;
  const std::string& archive = operands[0];
  if (&command == &list_command) {
    ListOptions options;
    options.archive = archive;
    options.patterns = after_first(operands);
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Long) options.long_format = true;
      if (word.option == Option::Json) options.json = true;
      if (word.option == Option::Null) options.null_terminated = true;
      if (word.option == Option::Names) options.name_charset = word.value;
    }
    return run_list(options);
  }
  if (&command == &cat_command) {
    CatOptions options;
    options.archive = archive;
    options.names = after_first(operands);
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Names) options.name_charset = word.value;
    }
    return run_cat(options);
  }
  if (&command == &extract_command) {
    ExtractOptions options;
    options.archive = archive;
    options.patterns = after_first(operands);
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Directory) options.directory = word.value;
      if (word.option == Option::Flat) options.flat = true;
      if (word.option == Option::KeepOldFiles) options.keep_old_files = true;
      if (word.option == Option::Verbose) options.verbose = true;
      if (word.option == Option::Jobs) options.jobs = workers_of(word.value);
      if (word.option == Option::NoProgress) options.no_progress = true;
      if (word.option == Option::Names) options.name_charset = word.value;
    }
    return run_extract(options);
  }
  if (&command == &create_command) {
    CreateOptions options;
    options.archive = archive;
    options.inputs = inputs_in_order(parsed);
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Directory) options.directory = word.value;
      if (word.option == Option::Null) options.null_separated = true;
      if (word.option == Option::Like) options.like = word.value;
      if (word.option == Option::Jobs) options.jobs = workers_of(word.value);
      if (word.option == Option::NoProgress) options.no_progress = true;
      if (word.option == Option::Exclude) options.exclude.push_back(word.value);
      if (word.option == Option::ExcludeFrom) options.exclude_from.push_back(word.value);
      if (word.option == Option::Names) options.name_charset = word.value;
      if (word.option == Option::NoWait) options.wait = false;
    }
    return run_create(options);
  }
  if (&command == &check_command) {
    CheckOptions options;
    options.archive = archive;
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Names) options.name_charset = word.value;
    }
    return run_check(options);
  }
  if (&command == &update_command) {
    UpdateOptions options;
    options.archive = archive;
    options.inputs = inputs_in_order(parsed);
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Directory) options.directory = word.value;
      if (word.option == Option::Null) options.null_separated = true;
      if (word.option == Option::Exclude) options.exclude.push_back(word.value);
      if (word.option == Option::ExcludeFrom) options.exclude_from.push_back(word.value);
      if (word.option == Option::NoWait) options.wait = false;
    }
    return run_update(options);
  }
  if (&command == &delete_command) {
    DeleteOptions options;
    options.archive = archive;
    options.patterns = after_first(operands);
    options.wait = !parsed.has(Option::NoWait);
    return run_delete(options);
  }
  if (&command == &diff_command) {
    DiffOptions options;
    options.archive = archive;
    if (operands.size() > 1) options.other = operands[1];
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Directory) options.directory = word.value;
      if (word.option == Option::Json) options.json = true;
      if (word.option == Option::Quiet) options.quiet = true;
    }
    return run_diff(options);
  }
  if (&command == &sum_command) {
    SumOptions options;
    options.archive = archive;
    options.patterns = after_first(operands);
    for (const GivenWord& word : parsed.words) {
      if (word.option == Option::Check) options.manifest = word.value;
    }
    return run_sum(options);
  }
  MountOptions options;
  options.archive = archive;
  options.mount_point = operands[1];
  for (const GivenWord& word : parsed.words) {
    if (word.option == Option::Foreground) options.foreground = true;
    if (word.option == Option::MountOption) options.options.push_back(word.value);
  }
  return run_mount(options);
}

// What is wrong with an option's value: an empty character set names
// none, and workers are a whole number.
std::string value_problem(const ParsedCommand& parsed) {
  for (const GivenWord& word : parsed.words) {
    if (word.option == Option::Names && word.value.empty()) {
      return "option '--names' needs a CHARSET, not an empty word";
    }
    if (word.option == Option::Jobs && workers_of(word.value) == 0) {
      std::string problem = "option '--jobs' takes a whole number from 1 to ";
      problem += std::to_string(most_workers);
      problem += ", not '";
      qdv::append_shown_name(problem, word.value.data(), word.value.size());
      problem += "'";
      return problem;
    }
  }
  return "";
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(command_list(commands).c_str(), stderr);
    return status_trouble;
  }
  std::string_view first = argv[1];
  if (first == "-h" || is_long_option(first, "help", 1)) return print(command_list(commands));
  if (is_long_option(first, "version", 1)) return print(version_text);
  if (first.rfind("-", 0) == 0) {
    return usage_error(first.rfind("--", 0) == 0
                           ? "unrecognized option '" + std::string(first) + "'"
                           : "invalid option -- '" + std::string(first.substr(1, 1)) + "'",
                       "qdv --help");
  }
  if (first == "help") {
    if (argc < 3 || std::string_view(argv[2]) == "-h" || is_long_option(argv[2], "help", 1)) {
      return print(command_list(commands));
    }
    if (argc > 3)
      return usage_error("help: extra operand '" + std::string(argv[3]) + "'", "qdv help");
    const CommandSpec* topic = command_named(argv[2]);
    if (topic == nullptr) return not_a_command(argv[2]);
    return print(topic == &help_command ? command_list(commands) : command_help(*topic));
  }
  const CommandSpec* command = command_named(first);
  if (command == nullptr) return not_a_command(first);

  ParsedCommand parsed;
  std::string problem;
  std::string try_words = std::string("qdv ") + command->name + " --help";
  if (!parse_command(*command, argc - 1, argv + 1, parsed, problem)) {
    return usage_error(problem, try_words);
  }
  if (parsed.has(Option::Help)) return print(command_help(*command));
  problem = value_problem(parsed);
  if (!problem.empty()) return usage_error(problem, try_words);
  return run_command(*command, parsed);
}

// Whether --names is given: the host then takes every name as UTF-8, the
// command line's own included.
bool names_given(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--") return false;
    if (is_long_option(word, "names", 2)) return true;
  }
  return false;
}

} // namespace

int main(int argc, char** argv) {
  qdv::platform::prepare_process();
  try {
    if (!names_given(argc, argv)) return run(argc, argv);
    qdv::platform::use_utf8_names();
    std::vector<std::string> words = qdv::platform::utf8_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& word : words)
      pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return run(static_cast<int>(words.size()), pointers.data());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qdv: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "qdv: unexpected failure\n");
  }
  return status_trouble;
}
