/*
 * Reads one qdv command's words by its option table and builds its help from the same rows.
 * parse_command turns the rows into getopt_long's letters and long-option table, gathers options
 * and operands in order, then checks exclusions and operand counts. code_of numbers a row by its
 * place in the vector and option_of_code turns the number back, so both need the same all_options
 * result. Errors become text in `problem`, and nothing is printed here.
 */
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>

#include "frontend/shown_name.h"

namespace {

const OptionRow help_option = {Option::Help, 'h', "help", nullptr, "Print this help and exit"};

// The command's options with --help after them, as the table getopt_long
// reads and the help lists; -h is --help's only where the command has no
// -h of its own (-h, --human-readable, as ls and du have it).
std::vector<OptionRow> all_options(const CommandTable& command) {
  std::vector<OptionRow> options = command.options;
  OptionRow help = help_option;
  for (const OptionRow& option : options) {
    if (option.short_name == 'h') help.short_name = 0;
  }
  options.push_back(help);
  return options;
}

// What getopt_long returns for an option: its short letter, or a number
// past every letter for one that has none.
int code_of(const std::vector<OptionRow>& options, std::size_t index) {
  return options[index].short_name != 0 ? options[index].short_name : 256 + static_cast<int>(index);
}

const OptionRow* option_of_code(const std::vector<OptionRow>& options, int code) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (code != 0 && code_of(options, i) == code) return &options[i];
  }
  return nullptr;
}

// A word of the command line as a message may show it: a control byte
// would be obeyed by the terminal.
std::string shown(std::string_view word) {
  std::string text;
  qdv::append_shown_name(text, word.data(), word.size());
  return text;
}

std::string dashed(const OptionRow& option) { return std::string("--") + option.name; }

// Says what is wrong with the option getopt_long stopped at.
std::string describe_problem(const std::vector<OptionRow>& options, int code, int letter,
                             const char* word) {
  // optopt is 0 for an unknown or ambiguous long option and the row's own code when only the
  // argument is wrong, so what ends here is an unknown short letter.
  const OptionRow* known = option_of_code(options, letter);
  if (letter != 0 && known == nullptr) {
    return "invalid option -- '" + shown(std::string(1, static_cast<char>(letter))) + "'";
  }
  std::string_view given = word != nullptr ? word : "";
  if (given.rfind("--", 0) != 0) {
    return code == ':'
               ? "option requires an argument -- '" + std::string(1, known->short_name) + "'"
               : "invalid option -- '" + shown(given) + "'";
  }
  // For "--names=x" the '=' is at 7, so 7 - 2 = 5 letters are taken from 2 on: "names".
  std::string_view name = given.substr(
      2, given.find('=') == std::string_view::npos ? std::string_view::npos : given.find('=') - 2);
  // getopt_long does not tell its candidates, so its matching is repeated. An exact name beats
  // longer ones that begin with it: with "stat" and "status" in a table, --stat is the first and
  // --sta is ambiguous.
  std::vector<const OptionRow*> matches;
  for (const OptionRow& option : options) {
    if (option.name == nullptr) continue;
    std::string_view full = option.name;
    if (full == name) {
      matches.assign(1, &option);
      break;
    }
    if (full.rfind(name, 0) == 0) matches.push_back(&option);
  }
  if (matches.empty()) return "unrecognized option '--" + shown(name) + "'";
  if (matches.size() > 1) {
    std::string text = "option '--" + shown(name) + "' is ambiguous; possibilities:";
    for (const OptionRow* option : matches)
      text += " '" + dashed(*option) + "'";
    return text;
  }
  // With one match the option was known, so what was wrong is its argument: missing where the row
  // names one, given with '=' to a flag.
  return matches[0]->argument != nullptr
             ? "option '" + dashed(*matches[0]) + "' requires an argument"
             : "option '" + dashed(*matches[0]) + "' doesn't allow an argument";
}

std::string name_of(const std::vector<OptionRow>& options, Option which) {
  for (const OptionRow& option : options) {
    if (option.option == which) {
      return option.name != nullptr ? dashed(option) : std::string("-") + option.short_name;
    }
  }
  return "";
}

// The option's column in the help: "  -l, --long", "      --names=CHARSET".
std::string option_column(const OptionRow& option) {
  std::string text = option.short_name != 0 ? std::string("  -") + option.short_name : "    ";
  if (option.name != nullptr) {
    text += option.short_name != 0 ? ", --" : "  --";
    text += option.name;
    if (option.argument != nullptr) text += std::string("=") + option.argument;
  } else if (option.argument != nullptr) {
    text += std::string(" ") + option.argument;
  }
  return text;
}

constexpr std::size_t help_column = 26;
constexpr std::size_t line_width = 80;

// Two columns: what is given, and what it does, wrapped beneath.
void append_row(std::string& out, const std::string& left, const char* text,
                std::size_t column = help_column) {
  out += left;
  // Two blanks at least part the columns: with column 26, a left part of 24 characters keeps its
  // text on the line and one of 25 sends it to the next.
  if (left.size() + 2 > column) {
    out += '\n';
    out.append(column, ' ');
  } else {
    out += std::string(column - left.size(), ' ');
  }
  out += wrap_text(text, column, line_width) + "\n";
}

// An empty line, then the text wrapped.
void append_paragraph(std::string& out, const char* text) {
  out += '\n';
  out += wrap_text(text, 0, line_width);
  out += '\n';
}

const char* const exit_status_text =
    "Exit status: 0 all done, 1 something not done (a member missing, a finding), 2 a usage "
    "error or an archive that cannot be read.";

// The distance between two words in letters inserted, removed, changed or
// swapped with their neighbour.
std::size_t typing_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b; row and column
  // 0 are pure insertions or removals.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap counts once: for "lsit" and "list", d[3][3] is d[1][1] + 1 = 1, where two changes
      // would make 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

} // namespace

bool ParsedCommand::has(Option option) const {
  return std::any_of(words.begin(), words.end(),
                     [option](const GivenWord& word) { return word.option == option; });
}

// Appends to `parsed`, which should come in empty and may be partly filled on failure; `problem`
// is written only when false is returned.
bool parse_command(const CommandTable& command, int argc, char** argv, ParsedCommand& parsed,
                   std::string& problem) {
  std::vector<OptionRow> options = all_options(command);
  // "-": operands come back in their place among the options; ":": a
  // missing argument is told apart from an unknown option.
  std::string letters = "-:";
  std::vector<struct option> table;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const OptionRow& option = options[i];
    if (option.short_name != 0) {
      letters += option.short_name;
      if (option.argument != nullptr) letters += ':';
    }
    if (option.name != nullptr) {
      // The null flag pointer makes getopt_long return the row's code instead of storing it and
      // returning 0.
      table.push_back({option.name, option.argument != nullptr ? required_argument : no_argument,
                       nullptr, code_of(options, i)});
    }
  }
  table.push_back({nullptr, 0, nullptr, 0});

  // Keeps getopt_long from printing its own message beside `problem`.
  opterr = 0;
#ifdef __GLIBC__
  optind = 0; // glibc starts afresh so
#else
  optind = 1; // a process reads its words once
#endif
  for (;;) {
    int code = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
    if (code == -1) break;
    if (code == 1) {
      parsed.words.push_back({Option::Operand, optarg});
      continue;
    }
    // getopt_long answers errors with '?' and ':', so no row may use these as its letter.
    const OptionRow* option = code == '?' || code == ':' ? nullptr : option_of_code(options, code);
    if (option == nullptr) {
      // optind has passed the word at fault, except for an unknown letter inside a cluster such as
      // -xl, where optopt alone makes the message.
      problem = describe_problem(options, code, optopt, optind >= 1 ? argv[optind - 1] : nullptr);
      return false;
    }
    // optarg is null for a flag, and a std::string must not be made from null.
    parsed.words.push_back({option->option, option->argument != nullptr ? optarg : ""});
  }
  // After "--", every word is an operand.
  for (int i = optind; i < argc; ++i)
    parsed.words.push_back({Option::Operand, argv[i]});

  for (const GivenWord& word : parsed.words) {
    if (word.option == Option::Operand) parsed.operands.push_back(word.value);
  }
  // Asking for help needs no operands, so a caller must look for Option::Help before counting on
  // them; a wrong option has failed above even so.
  if (parsed.has(Option::Help)) return true;
  for (const auto& [one, other] : command.exclusive) {
    if (parsed.has(one) && parsed.has(other)) {
      problem =
          name_of(options, one) + " and " + name_of(options, other) + " cannot be given together";
      return false;
    }
  }
  // The count given is also the index of the first missing name: one of two leaves
  // operand_names[1].
  if (parsed.operands.size() < command.operand_names.size()) {
    problem = std::string("missing ") + command.operand_names[parsed.operands.size()];
    return false;
  }
  // For any_number (-1) this unsigned sum wraps, to 0 with one required operand, so `most` counts
  // only behind the test below.
  std::size_t most =
      command.operand_names.size() + static_cast<std::size_t>(command.extra_operands);
  if (command.extra_operands != any_number && parsed.operands.size() > most) {
    problem = "extra operand '" + shown(parsed.operands[most]) + "'";
    return false;
  }
  return true;
}

std::string wrap_text(std::string_view text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t column = indent;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // The 1 is the blank before the word: at width 80 and column 74 five letters still fit, six go
    // to the next line. The first word is never moved, since the caller's line already stands at
    // `indent`.
    if (!first && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    start = end + 1;
  }
  return out;
}

std::string command_help(const CommandTable& command) {
  std::string out = std::string("Usage: qdv ") + command.name + " [OPTION]... " + command.operands +
                    "\n" + wrap_text(command.about, 0, line_width) + "\n\nOptions:\n";
  for (const OptionRow& option : all_options(command))
    append_row(out, option_column(option), option.help);
  if (command.notes != nullptr) append_paragraph(out, command.notes);
  append_paragraph(out, exit_status_text);
  return out;
}

std::string command_list(const std::vector<const CommandTable*>& commands) {
  std::string out = "Usage: qdv COMMAND [OPTION]... ARCHIVE [OPERAND]...\n"
                    "List, print, extract, create, edit, compare and check .qdv game data "
                    "archives.\n\nCommands:\n";
  for (const CommandTable* command : commands)
    append_row(out, std::string("  ") + command->name, command->summary, 12);
  out += "\nOptions:\n";
  append_row(out, "  -h, --help", "Print this list and exit", 17);
  append_row(out, "      --version", "Print the version and exit", 17);
  append_paragraph(out, "'qdv help COMMAND' or 'qdv COMMAND --help' prints one command's options.");
  out += wrap_text(exit_status_text, 0, line_width);
  out += '\n';
  return out;
}

const CommandTable* nearest_command(std::string_view word,
                                    const std::vector<const CommandTable*>& commands) {
  const CommandTable* best = nullptr;
  // Words of up to 5 letters are allowed one slip, longer ones two.
  std::size_t best_distance = std::max<std::size_t>(1, std::min<std::size_t>(2, word.size() / 3));
  for (const CommandTable* command : commands) {
    std::size_t distance = typing_distance(word, command->name);
    // best_distance starts as the limit, so <= serves until something is found; then only a nearer
    // command replaces it, and a tie stays with the earlier one.
    if (distance > 0 && distance <= best_distance &&
        (best == nullptr || distance < best_distance)) {
      best = command;
      best_distance = distance;
    }
  }
  // A shortened word is too far off for the distance: "ext" is 4 from "extract" with 1 allowed. An
  // empty word begins every name, so it stops here.
  if (best != nullptr || word.empty()) return best;
  const CommandTable* starting = nullptr;
  for (const CommandTable* command : commands) {
    if (std::string_view(command->name).rfind(word, 0) != 0) continue;
    if (starting != nullptr) return nullptr;
    starting = command;
  }
  return starting;
}
