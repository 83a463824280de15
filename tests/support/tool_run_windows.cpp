// The pseudo console's calls are declared for Windows 10 (1809) and later.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "support/tool_run.h"

namespace fixture {

// One argument as the C runtime's command-line parser will split it back,
// and as a program hands a word to another: a pattern quoted, so that the
// programs' own expansion leaves it to them, as a POSIX exec does.
static std::string quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"*?") == std::string::npos) return argument;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// `text` in wide characters, read in code page `code_page`.
static std::wstring wide(const std::string& text, UINT code_page) {
  // In these code pages no byte yields more than one wide unit, so the text's size is enough; the
  // extra one keeps the buffer from being empty. Failure gives an empty string.
  std::wstring out(text.size() + 1, L'\0');
  int count = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                                  out.data(), static_cast<int>(out.size()));
  out.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return out;
}

// The limit is checked before each read, so the sink can pass it by up to one buffer. Closing the
// pipe early is what makes the tool's later writes fail.
static void read_all(HANDLE pipe, std::string* sink, std::size_t limit) {
  char buffer[65536];
  DWORD got = 0;
  while (sink->size() < limit && ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    sink->append(buffer, got);
  }
  CloseHandle(pipe);
}

// The tool's command line. The invocation name is split by other rules: it
// ends at the first space outside quotes, and backslashes are plain.
static std::string command_line(const std::vector<std::string>& arguments,
                                const ToolOptions& options) {
  std::string command;
  if (options.invocation_name) {
    command = *options.invocation_name;
  } else {
    command.append(1, '"').append(options.program).append(1, '"');
  }
  for (const std::string& argument : arguments)
    command.append(1, ' ').append(quoted(argument));
  return command;
}

// Starts the tool with these standard streams; false, with the error said
// in `failure`, when it cannot be started.
static bool start_process(const std::vector<std::string>& arguments, const ToolOptions& options,
                          HANDLE input, HANDLE output, HANDLE error, PROCESS_INFORMATION* process,
                          std::string* failure) {
  std::string program = options.program;
  std::string command = command_line(arguments, options);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // Wine now and then fails a start under heavy load; a real failure repeats.
  UINT code_page = options.utf8_arguments ? CP_UTF8 : CP_ACP;
  std::wstring wide_program = wide(program, CP_ACP);
  std::wstring wide_command = wide(command, code_page);
  std::wstring wide_directory = wide(options.directory, CP_ACP);
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) Sleep(200);
    if (CreateProcessW(wide_program.c_str(), wide_command.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, wide_directory.c_str(), &startup, process)) {
      return true;
    }
    start_error = GetLastError();
  }
  *failure = "CreateProcess failed with error " + std::to_string(start_error) + "\n";
  return false;
}

// The exit status of an ended process, as a POSIX shell would show it.
static int status_of(const PROCESS_INFORMATION& process) {
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // -1 comes back as 0xFFFFFFFF; its low byte is what a POSIX shell shows.
  return static_cast<int>(code & 0xff);
}

// The tool on a console of its own: in_console runs it attached to a new
// pseudo console and hands back what the console's rows show. What the
// pseudo console sends on (the screen as terminal sequences) is drained
// and dropped.
static ToolRun run_in_console(const std::vector<std::string>& arguments,
                              const ToolOptions& options) {
  ToolRun run;
  HANDLE in_read, in_write, out_read, out_write;
  if (!CreatePipe(&in_read, &in_write, nullptr, 0) ||
      !CreatePipe(&out_read, &out_write, nullptr, 0)) {
    return run;
  }
  HPCON console = nullptr;
  if (FAILED(CreatePseudoConsole(COORD{160, 50}, in_read, out_write, 0, &console))) {
    run.err = "CreatePseudoConsole failed\n";
    return run;
  }
  std::thread drain([out_read] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(out_read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    CloseHandle(out_read);
  });
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes_room(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_room.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console,
                            sizeof console, nullptr, nullptr);
  ScratchDirectory scratch;
  std::string screen = scratch / "screen.txt";
  std::string helper = std::string("\"") + IN_CONSOLE_PATH + "\" " + quoted(screen) + " " +
                       std::to_string(*options.console_code_page) + " " +
                       quoted(command_line(arguments, options));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  std::wstring wide_command = wide(helper, options.utf8_arguments ? CP_UTF8 : CP_ACP);
  std::wstring wide_directory = wide(options.directory, CP_ACP);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, wide_command.data(), nullptr, nullptr, FALSE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, wide_directory.c_str(),
                     &startup.StartupInfo, &process)) {
    run.status = status_of(process);
  } else {
    run.err = "CreateProcess failed with error " + std::to_string(GetLastError()) + "\n";
  }
  DeleteProcThreadAttributeList(attributes);
  ClosePseudoConsole(console);
  CloseHandle(out_write);
  CloseHandle(in_read);
  CloseHandle(in_write);
  drain.join();
  std::ifstream shown(screen, std::ios::binary);
  run.out.assign(std::istreambuf_iterator<char>(shown), {});
  return run;
}

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  if (options.console_code_page) return run_in_console(arguments, options);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    return {};
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION process{};
  std::string failure;
  bool started =
      start_process(arguments, options, null_input, out_write, err_write, &process, &failure);
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(null_input);

  ToolRun run;
  std::thread errors(read_all, err_read, &run.err, std::string::npos);
  read_all(out_read, &run.out, options.stdout_read_limit.value_or(std::string::npos));
  errors.join();
  if (!started) {
    run.err += failure;
    return run;
  }
  run.status = status_of(process);
  return run;
}

struct StartedTool::Process {
  PROCESS_INFORMATION process{};
  bool started = false;
  HANDLE input = nullptr;
  std::mutex reading; // over `run`, which the readers fill
  ToolRun run;
  std::atomic<bool> errors_ended = false;
  std::thread out_reader, err_reader;
  bool ended = false;
};

StartedTool::StartedTool(const std::vector<std::string>& arguments, const ToolOptions& options)
    : process_(std::make_unique<Process>()) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write, in_read, in_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0) ||
      !CreatePipe(&in_read, &in_write, &inherit, 0)) {
    std::abort();
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  Process& p = *process_;
  std::string failure;
  p.started =
      start_process(arguments, options, in_read, out_write, err_write, &p.process, &failure);
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(in_read);
  p.input = in_write;
  p.run.err = failure;
  auto reader = [&p](HANDLE pipe, std::string ToolRun::*sink, bool errors) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard<std::mutex> held(p.reading);
      (p.run.*sink).append(buffer, got);
    }
    CloseHandle(pipe);
    if (errors) p.errors_ended = true;
  };
  p.out_reader = std::thread(reader, out_read, &ToolRun::out, false);
  p.err_reader = std::thread(reader, err_read, &ToolRun::err, true);
}

StartedTool::~StartedTool() { finish(); }

void StartedTool::write_input(const std::string& text) {
  DWORD put = 0;
  if (process_->input != nullptr &&
      !WriteFile(process_->input, text.data(), static_cast<DWORD>(text.size()), &put, nullptr)) {
    CloseHandle(process_->input);
    process_->input = nullptr;
  }
}

bool StartedTool::error_has(const std::string& text) {
  Process& p = *process_;
  for (int waited = 0; waited < 60000; waited += 20) {
    bool ended = p.errors_ended;
    {
      std::lock_guard<std::mutex> held(p.reading);
      if (p.run.err.find(text) != std::string::npos) return true;
    }
    if (ended) return false;
    Sleep(20);
  }
  return false;
}

ToolRun StartedTool::finish() {
  Process& p = *process_;
  if (p.ended) return p.run;
  if (p.input != nullptr) CloseHandle(p.input);
  p.input = nullptr;
  p.out_reader.join();
  p.err_reader.join();
  if (p.started) p.run.status = status_of(p.process);
  p.ended = true;
  return p.run;
}

} // namespace fixture
