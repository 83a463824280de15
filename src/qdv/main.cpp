// qdv: lists, prints, checks and extracts the members of .qdv archives, and
// creates archives. GNU conventions: --help, --version, `--` ends the options, messages on
// standard error as "qdv: FILE: reason", status 0, 1 or 2.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "diagnostics.h"
#include "editing_commands.h"
#include "mount/mount_command.h"
#include "platform/host.h"
#include "status.h"

#ifndef QDV_VERSION
#define QDV_VERSION "unknown"
#endif

namespace {

const char* const version_text =
    "qdv " QDV_VERSION "\nLicense MIT: the qdvextract developers.\n"
    "This is free software: you are free to change and redistribute it.";

// Help and version text through the host's own write, so that a write that
// fails is known: the run then did not do what it was asked.
int print(const std::string& text) {
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  out.write(text.data(), text.size());
  return flush_or_complain(out) ? status_done : status_trouble;
}

// The PATHs and LISTs in the order they stand on the command line, which
// CLI11 keeps only as the order of every value it parsed.
std::vector<CreateInput> in_command_line_order(const CLI::App& command, const CLI::Option* lists,
                                               const std::vector<std::string>& list_names,
                                               const CLI::Option* paths,
                                               const std::vector<std::string>& path_names) {
  std::vector<CreateInput> inputs;
  std::size_t next_list = 0;
  std::size_t next_path = 0;
  for (const CLI::Option* option : command.parse_order()) {
    if (option == lists && next_list < list_names.size()) {
      inputs.push_back({true, list_names[next_list++]});
    } else if (option == paths && next_path < path_names.size()) {
      inputs.push_back({false, path_names[next_path++]});
    }
  }
  return inputs;
}

// --names=CHARSET, for every command that reads or writes stored names.
void add_names_option(CLI::App* command, std::string& charset) {
  command
      ->add_option("--names", charset,
                   "Stored names are in CHARSET (CP1252, CP437, ...); shown and given as UTF-8")
      ->type_name("CHARSET")
      ->check(CLI::Validator(
          [](const std::string& charset) {
            return charset.empty() ? std::string("an empty charset") : std::string();
          },
          ""));
}

// Whether --names is given: the host then takes every name as UTF-8, the
// command line's own included.
bool names_given(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--names" || word.rfind("--names=", 0) == 0) return true;
  }
  return false;
}

int run(int argc, char** argv);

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
    return run(static_cast<int>(pointers.size()), pointers.data());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qdv: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "qdv: unexpected failure\n");
  }
  return status_trouble;
}

namespace {

// Parsing the command line is the one place that throws (CLI11 reports
// usage errors so); main() catches what it does not expect.
int run(int argc, char** argv) {

  CLI::App app{"List, print, extract, create and check .qdv game data archives.", "qdv"};
  app.set_version_flag("--version", std::string(version_text));
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  app.footer("Run 'qdv help COMMAND' for one command's options. Exit status: 0 all done, "
             "1 something not done (a member missing, a finding), 2 a usage error or an archive "
             "that cannot be read.");

  ListOptions list;
  CLI::App* list_command = app.add_subcommand("list", "List the stored names, in table order");
  list_command->add_flag("-l,--long", list.long_format,
                         "Each member's length and offset, and a total");
  list_command->add_flag("--json", list.json, "One JSON object a member a line");
  list_command
      ->add_flag("-0,--null", list.null_terminated,
                 "End each name with a NUL byte, not a newline (for create --null -T)")
      ->excludes("--long")
      ->excludes("--json");
  add_names_option(list_command, list.name_charset);
  list_command->add_option("ARCHIVE", list.archive, "The archive")->required();
  list_command->add_option(
      "PATTERN", list.patterns,
      "Only names matching a glob (* ? [...], A-Z folded, / or \\ a separator)");

  CatOptions cat;
  CLI::App* cat_command =
      app.add_subcommand("cat", "Write the named members' bytes to standard output");
  add_names_option(cat_command, cat.name_charset);
  cat_command->add_option("ARCHIVE", cat.archive, "The archive")->required();
  cat_command->add_option("NAME", cat.names, "Whole stored names (A-Z folded, / or \\ a separator)")
      ->required();

  ExtractOptions extract;
  CLI::App* extract_command =
      app.add_subcommand("extract", "Write the members as the stored tree beneath a directory");
  extract_command
      ->add_option("-C,--directory", extract.directory, "Extract beneath DIR (default: .)")
      ->type_name("DIR");
  extract_command->add_flag("--flat", extract.flat,
                            "qdvextract's flattened names (\\ and / become _), all in DIR");
  extract_command->add_flag("-k,--keep-old-files", extract.keep_old_files,
                            "Refuse to replace any existing file");
  extract_command->add_flag("-v,--verbose", extract.verbose, "Print each name as it is written");
  extract_command->add_flag("--no-progress", extract.no_progress, "Never show the progress line");
  add_names_option(extract_command, extract.name_charset);
  extract_command->add_option("ARCHIVE", extract.archive, "The archive")->required();
  extract_command->add_option("PATTERN", extract.patterns,
                              "Only names matching a glob, as for list");

  CreateOptions create;
  std::vector<std::string> create_lists;
  std::vector<std::string> create_paths;
  CLI::App* create_command = app.add_subcommand(
      "create", "Write an archive of files, in the order given, replacing ARCHIVE whole");
  create_command
      ->add_option("-C,--directory", create.directory, "Take PATHs and LIST lines beneath DIR")
      ->type_name("DIR");
  CLI::Option* lists_option =
      create_command
          ->add_option("-T,--files-from", create_lists,
                       "Stored names, one a line (- for standard input), where it stands among "
                       "the PATHs; may be given again")
          ->type_name("LIST")
          ->allow_extra_args(false);
  create_command->add_flag("--null", create.null_separated,
                           "LIST entries end in NUL bytes instead of newlines");
  create_command
      ->add_option("--like", create.like,
                   "Take the header's and the same-named members' uninterpreted bytes and stored "
                   "names from OLD")
      ->type_name("OLD");
  create_command->add_flag("--no-progress", create.no_progress, "Never show the progress line");
  add_names_option(create_command, create.name_charset);
  create_command->add_option("ARCHIVE", create.archive, "The archive to write")->required();
  CLI::Option* paths_option = create_command->add_option(
      "PATH", create_paths, "Files, or directories walked in byte order");

  CheckOptions check;
  CLI::App* check_command =
      app.add_subcommand("check", "Report damage and names unsafe to extract");
  add_names_option(check_command, check.name_charset);
  check_command->add_option("ARCHIVE", check.archive, "The archive")->required();

  EditingCommands editing;
  add_editing_commands(app, editing);

  MountOptions mount;
  CLI::App* mount_command = app.add_subcommand(
      "mount", "Show the stored tree read-only at MOUNTPOINT (FUSE), as extract would write it");
  mount_command->add_flag("-f,--foreground", mount.foreground,
                          "Serve in the foreground until unmounted or interrupted");
  mount_command
      ->add_option("-o", mount.options,
                   "Mount options, comma-separated: ignore_case (A-Z folded in lookups), or "
                   "libfuse's own")
      ->type_name("OPTION,...")
      ->allow_extra_args(false);
  mount_command->add_option("ARCHIVE", mount.archive, "The archive")->required();
  mount_command->add_option("MOUNTPOINT", mount.mount_point, "An empty directory")->required();

  std::string topic;
  CLI::App* help_command = app.add_subcommand("help", "Print the help of COMMAND, or of qdv");
  help_command->add_option("COMMAND", topic,
                           "list, cat, extract, create, check, update, delete, diff, sum or mount");

  std::vector<CLI::App*> commands = {list_command,   cat_command,   extract_command,
                                     create_command, check_command, mount_command};
  for (CLI::App* command : editing.all())
    commands.push_back(command);
  for (CLI::App* command : commands)
    command->set_help_flag("-h,--help", "Print this help and exit");
  help_command->set_help_flag("-h,--help", "Print this help and exit");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return print(app.help());
  } catch (const CLI::CallForVersion&) {
    return print(std::string(version_text) + "\n");
  } catch (const CLI::ParseError& error) {
    // A subcommand's own --help comes here too, as success.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      std::string help;
      for (CLI::App* command : app.get_subcommands())
        help += command->help();
      return print(app.get_subcommands().empty() ? app.help() : help);
    }
    complain(error.what());
    complain("Try 'qdv --help' for more information.");
    return status_trouble;
  }

  if (list_command->parsed()) return run_list(list);
  if (cat_command->parsed()) return run_cat(cat);
  if (extract_command->parsed()) return run_extract(extract);
  if (create_command->parsed()) {
    create.inputs = in_command_line_order(*create_command, lists_option, create_lists, paths_option,
                                          create_paths);
    return run_create(create);
  }
  if (check_command->parsed()) return run_check(check);
  if (editing.update_command->parsed()) {
    editing.update.inputs = in_command_line_order(
        *editing.update_command, editing.update_lists_option, editing.update_lists,
        editing.update_paths_option, editing.update_paths);
    return run_update(editing.update);
  }
  if (editing.delete_command->parsed()) return run_delete(editing.remove);
  if (editing.diff_command->parsed()) return run_diff(editing.diff);
  if (editing.sum_command->parsed()) return run_sum(editing.sum);
  if (mount_command->parsed()) return run_mount(mount);
  if (topic.empty()) return print(app.help());
  for (CLI::App* command : commands) {
    if (command->get_name() == topic) return print(command->help("qdv"));
  }
  complain("help: no such command: " + topic);
  return status_trouble;
}

} // namespace
