#pragma once

// One qdv command's words, read with getopt_long: its options (unique
// prefixes of long ones taken, as GNU programs take them), its operands in
// the order they stand, and the help text made from the same table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"

// What an option is to the command that takes it.
enum class Option {
  Operand, // not an option: an operand, in its place among the options
  Long,
  Json,
  Null,
  Names,
  Directory,
  Flat,
  KeepOldFiles,
  Verbose,
  FilesFrom,
  Like,
  Quiet,
  Check,
  Foreground,
  MountOption,
  Jobs,
  NoProgress,
  Exclude,
  ExcludeFrom,
  NoWait,
  SkipOldFiles,
  KeepNewerFiles,
  StripComponents,
  DryRun,
  Rename,
  AddOnly,
  ReplaceOnly,
  Sort,
  HumanReadable,
  Tree,
  Header,
  MaxDepth,
  Stat,
  Status,
  Layered,
  Help,
};

struct OptionRow {
  Option option;
  char short_name;      // 0 for none
  const char* name;     // the long name, without its dashes
  const char* argument; // the argument's name in the help, or nullptr for a flag
  const char* help;
  // What the option's word does to the options a command runs with;
  // nullptr where the parser alone acts on it (--help).
  void (*take)(CommandOptions& options, const std::string& value) = nullptr;
};

constexpr int any_number = -1;

struct CommandTable {
  const char* name;
  const char* operands; // as the usage line shows them, after [OPTION]...
  const char* summary;  // one line in the list of commands
  const char* about;    // a paragraph under the usage line
  std::vector<OptionRow> options;
  std::vector<const char*> operand_names; // the ones that must be there, in order
  int extra_operands = 0;                 // how many may follow them; any_number for no limit
  std::vector<std::pair<Option, Option>> exclusive;    // never given together
  const char* notes = nullptr;                         // a paragraph after the options
  int (*run)(const CommandOptions& options) = nullptr; // the command itself: its exit status
};

struct GivenWord {
  Option option = Option::Operand;
  std::string value; // the operand, or the option's argument
};

struct ParsedCommand {
  std::vector<GivenWord> words;      // in command-line order
  std::vector<std::string> operands; // the operands alone, in order
  bool has(Option option) const;
};

// Reads argv[0] (the command's name) to argv[argc - 1]. False when the
// words are wrong: `problem` then says why, as "qdv: " would go before it.
bool parse_command(const CommandTable& command, int argc, char** argv, ParsedCommand& parsed,
                   std::string& problem);

// The whole --help text of a command, lines of at most 80 columns.
std::string command_help(const CommandTable& command);

// The list of commands, for `qdv help` and `qdv --help`.
std::string command_list(const std::vector<const CommandTable*>& commands);

// The command `word` most likely meant (a typing slip away, or the start
// of exactly one), or nullptr.
const CommandTable* nearest_command(std::string_view word,
                                    const std::vector<const CommandTable*>& commands);

// `text` wrapped to `width` columns, each line after the first indented by `indent`.
std::string wrap_text(std::string_view text, std::size_t indent, std::size_t width);
