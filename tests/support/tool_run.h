#pragma once

// Runs the built qdvextract or qdv binary as a child process, the way a
// person would, and collects what it printed on each stream and its exit
// status.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct ToolRun {
  int status = -1; // the exit status's low byte, or 128 + signal when one ended it
  std::string out;
  std::string err;
};

// The two programs under test.
inline const std::string qdvextract_program = QDVEXTRACT_PATH;
inline const std::string qdv_program = QDV_PATH;

struct ToolOptions {
  std::string program = qdvextract_program;   // which of the two
  std::string directory = ".";                // the child's current directory
  std::optional<std::string> invocation_name; // argument 0, when not the binary's path
  // Windows: the arguments are UTF-8, not in the system's code page.
  bool utf8_arguments = false;
  std::optional<std::size_t> stdout_read_limit; // close the pipe after this many bytes
  // POSIX hosts only. The tool starts with every signal at its default
  // action, as from a user's shell.
  std::optional<long> file_size_limit;     // RLIMIT_FSIZE
  std::optional<long> address_space_limit; // RLIMIT_AS
  std::optional<long> open_files_limit;    // RLIMIT_NOFILE
  std::optional<std::string> stdout_path;  // e.g. /dev/full, or a file it creates
  bool stdout_appends = false;             // stdout_path opened as `>>` does, not `>`
  std::optional<unsigned> umask;           // the tool's umask, instead of ours
  std::optional<std::string> stdin_path;   // instead of /dev/null
  // Sends `interrupt_signal` as soon as this file exists; "{pid}" in it
  // stands for the tool's process id.
  std::optional<std::string> interrupt_when_exists;
  // Sends `interrupt_signal` as soon as standard output holds this text.
  std::optional<std::string> interrupt_when_output_has;
  int interrupt_signal = 2; // SIGINT
  // Loads the fault injector (fault_shim.cpp) with this rule, where the
  // build has one (fault_injection_available).
  std::optional<std::string> fault;
  // Kills the tool with SIGKILL as soon as it has stopped itself (a "stop"
  // fault).
  bool kill_when_stopped = false;
  // Standard output, or standard error, is a terminal (a pseudo-terminal in
  // raw mode, so that the bytes come through as written).
  bool stdout_terminal = false;
  bool stderr_terminal = false;
  // The terminals' width in columns; 0 leaves it unset, as a fresh
  // pseudo-terminal has it.
  unsigned short terminal_columns = 0;
  // Windows only: standard output and error are both a console (a pseudo
  // console, which needs no window) whose output code page is this one;
  // `out` is then the text of its rows as the console shows them, as
  // UTF-8 lines ending in "\n", and `err` is empty.
  std::optional<unsigned> console_code_page;
};

#ifdef QDV_FAULT_SHIM
inline constexpr bool fault_injection_available = true;
#else
inline constexpr bool fault_injection_available = false;
#endif

// An address-space limit far above what the tool needs and far below what
// trusting a size from a hostile archive would take. Sanitizers reserve
// terabytes of shadow memory and an emulator the whole guest address space,
// so under them no limit is set.
#if defined(__SANITIZE_ADDRESS__) || defined(QDV_TOOL_EMULATOR)
#define QDV_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QDV_NO_ADDRESS_LIMIT 1
#endif
#endif
#ifdef QDV_NO_ADDRESS_LIMIT
inline const std::optional<long> small_address_space;
#else
inline const std::optional<long> small_address_space = 256L << 20;
#endif

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// A tool left running while the test goes on: several at once, or one that
// waits for something the test holds. Its standard input is a pipe that the
// test writes to; of the options, the program and the directory count.
class StartedTool {
public:
  StartedTool(const std::vector<std::string>& arguments, const ToolOptions& options = {});
  ~StartedTool(); // finishes it
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;

  void write_input(const std::string& text);
  // Whether standard error comes to hold `text` within a minute; false as
  // soon as the tool ends without it.
  bool error_has(const std::string& text);
  // Closes standard input, reads everything and waits for the end.
  ToolRun finish();

private:
  struct Process;
  std::unique_ptr<Process> process_;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// The entries directly in `directory`: name to contents for plain files,
// "<dir>", "<link>", "<fifo>" or "<other>" for the rest.
std::map<std::string, std::string> directory_contents(const std::string& directory);

// Every entry beneath `root`, by its path with `/`: plain files by their
// contents, directories as "<dir>", links as "<link>".
std::map<std::string, std::string> tree_contents(const std::string& root);

// `text` as it arrives through the tool's standard output, a text stream:
// on Windows each newline comes out as CR LF.
std::string as_printed(const std::string& text);

// A path with `/` between its parts as the tool says it: with `\` on
// Windows.
std::string host_path(std::string path);

// Each line followed by a newline, as the tool prints them.
std::string lines(const std::vector<std::string>& each);

} // namespace fixture
