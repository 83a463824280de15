/*
 * Runs a program in a forked child and gathers its standard output, standard error and exit status
 * into a ToolRun. run_tool does this in one call, with a poll loop that can also signal the tool
 * partway. StartedTool leaves the tool running between calls, so that a caller can feed its input
 * and wait for text on its error stream before finish collects the rest. Both fork into child,
 * which applies the options and execs.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/tool_run.h"

namespace fixture {

// `input`, when not -1, is the tool's standard input in place of
// `options.stdin_path`.
static void child(const std::vector<std::string>& arguments, const ToolOptions& options,
                  int out_pipe, int err_pipe, int input = -1) {
  // Every path from here ends in execv or _exit, so the forked copy never returns into the
  // caller's code. The statuses 120, 121 and 122 tell apart a failed chdir, output file and exec.
  if (chdir(options.directory.c_str()) != 0) _exit(120);
  // Ignored signals stay ignored across exec, among them the SIGPIPE that StartedTool ignores.
  for (int number = 1; number < NSIG; ++number)
    signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.file_size_limit) {
    rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                 static_cast<rlim_t>(*options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.address_space_limit) {
    rlimit limit{static_cast<rlim_t>(*options.address_space_limit),
                 static_cast<rlim_t>(*options.address_space_limit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  // In force at once, so the opens of the output and input files below count against it.
  if (options.open_files_limit) {
    rlimit limit{static_cast<rlim_t>(*options.open_files_limit),
                 static_cast<rlim_t>(*options.open_files_limit)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Set before the output file is created, so it narrows that mode too: 0644 under umask 077 gives
  // 0600.
  if (options.umask) umask(static_cast<mode_t>(*options.umask));
  if (options.stdout_path) {
    int fd = open(options.stdout_path->c_str(),
                  O_WRONLY | O_CREAT | (options.stdout_appends ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) _exit(121);
    dup2(fd, 1);
  } else {
    dup2(out_pipe, 1);
  }
  // Copies made by dup2 lack close-on-exec, so 0, 1 and 2 stay open while the original pipe ends
  // close at exec.
  dup2(err_pipe, 2);
  if (input < 0) input = open(options.stdin_path.value_or("/dev/null").c_str(), O_RDONLY);
  dup2(input, 0);
#ifdef QDV_FAULT_SHIM
  if (options.fault) {
    setenv("LD_PRELOAD", QDV_FAULT_SHIM, 1);
    setenv("QDV_FAULT", options.fault->c_str(), 1);
    // A sanitized tool wants its own runtime first; the injector comes first.
    const char* asan = getenv("ASAN_OPTIONS");
    std::string with = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", with.c_str(), 1);
  }
#endif

  std::vector<char*> argv;
  std::string program = options.program;
  std::string name = options.invocation_name.value_or(program);
#ifdef QDV_TOOL_EMULATOR
  // The emulator takes the tool's argument 0 with -0.
  std::string emulator = QDV_TOOL_EMULATOR;
  std::string zero_flag = "-0";
  argv.push_back(emulator.data());
  argv.push_back(zero_flag.data());
  argv.push_back(name.data());
  argv.push_back(program.data());
  const std::string& started = emulator;
#else
  argv.push_back(name.data());
  const std::string& started = program;
#endif
  // argv holds pointers into these strings, so they are all built first and must live until execv.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(started.c_str(), argv.data());
  _exit(122);
}

// A pseudo-terminal in raw mode, as a pipe would be: [0] the side read
// here, [1] the side the tool writes to.
static bool terminal_pair(int ends[2], unsigned short columns) {
  int leader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (leader < 0 || grantpt(leader) != 0 || unlockpt(leader) != 0) return false;
  int follower = open(ptsname(leader), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (follower < 0) return false;
  termios raw{};
  tcgetattr(follower, &raw);
  // Without raw mode the terminal would turn each "\n" written into "\r\n".
  cfmakeraw(&raw);
  tcsetattr(follower, TCSANOW, &raw);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = columns == 0 ? 0 : 24;
  ioctl(follower, TIOCSWINSZ, &size);
  ends[0] = leader;
  ends[1] = follower;
  return true;
}

static bool stream_pair(bool terminal, unsigned short columns, int ends[2]) {
  return terminal ? terminal_pair(ends, columns) : pipe2(ends, O_CLOEXEC) == 0;
}

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (!stream_pair(options.stdout_terminal, options.terminal_columns, out_pipe) ||
      !stream_pair(options.stderr_terminal, options.terminal_columns, err_pipe)) {
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) child(arguments, options, out_pipe[1], err_pipe[1]);
  // While the parent held a write end, the streams would never report their end.
  close(out_pipe[1]);
  close(err_pipe[1]);

  ToolRun run;
  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_streams = 2;
  bool interrupt_pending =
      options.interrupt_when_exists.has_value() || options.interrupt_when_output_has.has_value();
  std::string interrupt_path = options.interrupt_when_exists.value_or("");
  // Only known after the fork: "ready.{pid}" becomes "ready.4321" for process 4321.
  if (std::size_t at = interrupt_path.find("{pid}"); at != std::string::npos) {
    interrupt_path.replace(at, 5, std::to_string(pid));
  }
  bool kill_pending = options.kill_when_stopped;
  int wait_status = 0;
  bool reaped = false;
  while (open_streams > 0) {
    if (interrupt_pending && options.interrupt_when_exists &&
        access(interrupt_path.c_str(), F_OK) == 0) {
      kill(pid, options.interrupt_signal);
      interrupt_pending = false;
    }
    if (kill_pending) {
      // WUNTRACED reports a stop as well as an exit. A stopped tool is not yet reaped, so the
      // waitpid after the loop still collects it once killed.
      pid_t seen = waitpid(pid, &wait_status, WNOHANG | WUNTRACED);
      if (seen == pid && WIFSTOPPED(wait_status)) {
        kill(pid, SIGKILL);
        kill_pending = false;
      } else if (seen == pid) {
        // It ended without stopping, and this call has already collected its status; a second wait
        // would fail.
        kill_pending = false;
        reaped = true;
      }
    }
    // Wakes every millisecond while a signal is still to be sent, else sleeps until a stream has
    // something. A timeout or an interrupted poll just goes round again.
    if (poll(streams, 2, interrupt_pending || kill_pending ? 1 : -1) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(streams[i].fd, buffer, sizeof buffer);
      // Tested against what earlier reads gathered, so the output can pass the limit by up to one
      // buffer. The next read is dropped and the stream closed, and further writes by the tool
      // then meet a broken pipe.
      bool reader_done =
          i == 0 && options.stdout_read_limit && run.out.size() >= *options.stdout_read_limit;
      if (got > 0 && !reader_done) {
        std::size_t had = sinks[i]->size();
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
        if (i == 0 && interrupt_pending && options.interrupt_when_output_has) {
          const std::string& wanted = *options.interrupt_when_output_has;
          // The wanted text may straddle two reads, so the search backs up by its length: with 100
          // bytes held and 5 wanted, it starts at 95.
          std::size_t from = had > wanted.size() ? had - wanted.size() : 0;
          if (run.out.find(wanted, from) != std::string::npos) {
            kill(pid, options.interrupt_signal);
            interrupt_pending = false;
          }
        }
      } else {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  if (!reaped) waitpid(pid, &wait_status, 0);
  // A tool ended by a signal gives 128 plus its number, as a shell does: SIGKILL (9) gives 137.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

// Owns the pipe ends kept by the parent; a descriptor is -1 once closed, and poll skips negative
// ones.
struct StartedTool::Process {
  pid_t pid = -1;
  int input = -1;
  int streams[2] = {-1, -1}; // standard output and error, read here
  ToolRun run;
  bool ended = false;

  // Reads what has come within `timeout_ms` (-1: until both streams end);
  // false when both have ended.
  bool read_some(int timeout_ms) {
    pollfd polled[2] = {{streams[0], POLLIN, 0}, {streams[1], POLLIN, 0}};
    if (streams[0] < 0 && streams[1] < 0) return false;
    // Nothing new yet is not the end, so callers keep looping.
    if (poll(polled, 2, timeout_ms) <= 0) return true;
    std::string* sinks[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      if (streams[i] < 0 || polled[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(streams[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(streams[i]);
        streams[i] = -1;
      }
    }
    return streams[0] >= 0 || streams[1] >= 0;
  }
};

StartedTool::StartedTool(const std::vector<std::string>& arguments, const ToolOptions& options)
    : process_(std::make_unique<Process>()) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(in_pipe, O_CLOEXEC) != 0) {
    std::abort();
  }
  // A write after the tool has gone fails, and never ends the test.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  // The child's copy of the input's write end closes at exec; otherwise the tool would hold its
  // own input open and never see its end.
  if (pid == 0) child(arguments, options, out_pipe[1], err_pipe[1], in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  process_->pid = pid;
  process_->input = in_pipe[1];
  process_->streams[0] = out_pipe[0];
  process_->streams[1] = err_pipe[0];
}

StartedTool::~StartedTool() { finish(); }

void StartedTool::write_input(const std::string& text) {
  // After a failed write the input is closed, and later calls do nothing.
  if (process_->input >= 0 && write(process_->input, text.data(), text.size()) < 0) {
    close(process_->input);
    process_->input = -1;
  }
}

bool StartedTool::error_has(const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (process_->run.err.find(text) == std::string::npos) {
    // Each read drains standard output too, so the tool cannot block on a full pipe while its
    // errors are awaited.
    if (std::chrono::steady_clock::now() > deadline || !process_->read_some(100)) {
      // The last read may have brought the text just as the streams ended.
      return process_->run.err.find(text) != std::string::npos;
    }
  }
  return true;
}

ToolRun StartedTool::finish() {
  Process& p = *process_;
  if (p.ended) return p.run;
  // Closed before draining, since a tool that reads to the end of its input would otherwise never
  // finish.
  if (p.input >= 0) close(p.input);
  p.input = -1;
  // Drained before the wait: a tool blocked on a full pipe would never exit.
  while (p.read_some(-1)) {
  }
  int wait_status = 0;
  waitpid(p.pid, &wait_status, 0);
  p.run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  p.ended = true;
  return p.run;
}

} // namespace fixture
