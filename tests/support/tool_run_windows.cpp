/*
 * Starts the tool with CreateProcessW and collects its output through two inheritable pipes. The
 * arguments are joined into a single command line, quoted so that the tool's C runtime recovers
 * each one. Standard error is drained on a second thread while the calling thread drains standard
 * output, and the exit code is fetched after both have ended.
 */
#include <windows.h>

#include <string>
#include <thread>

#include "support/tool_run.h"

namespace fixture {

// One argument as the C runtime's command-line parser will split it back.
static std::string quoted(const std::string& argument) {
  // An empty argument needs quotes, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    // Backslashes are held back because their meaning depends on what follows them.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: a\"b is written a\\\"b. Before other characters
    // they stay as they are.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Doubled so that the last one does not escape the closing quote.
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

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    return {};
  }
  // The tool must not inherit the read ends, or closing ours would leave the pipe unbroken.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);

  std::string program = options.program;
  // The invocation name is split by other rules: it ends at the first space
  // outside quotes, and backslashes are plain.
  std::string command;
  // Used word for word, so a caller whose name has spaces supplies the quotes.
  if (options.invocation_name) {
    command = *options.invocation_name;
  } else {
    command.append(1, '"').append(program).append(1, '"');
  }
  for (const std::string& argument : arguments)
    command.append(1, ' ').append(quoted(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // Wine now and then fails a start under heavy load; a real failure repeats.
  UINT code_page = options.utf8_arguments ? CP_UTF8 : CP_ACP;
  std::wstring wide_program = wide(program, CP_ACP);
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // changed.
  std::wstring wide_command = wide(command, code_page);
  std::wstring wide_directory = wide(options.directory, CP_ACP);
  BOOL started = FALSE;
  DWORD start_error = 0;
  // Five tries with four pauses of 200 ms; the error kept is the last one.
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(wide_program.c_str(), wide_command.data(), nullptr, nullptr, TRUE, 0,
                             nullptr, wide_directory.c_str(), &startup, &process);
    if (!started) start_error = GetLastError();
  }
  // Done even when the start failed: with no writer left, both reads below end at once.
  CloseHandle(out_write);
  CloseHandle(err_write);
  CloseHandle(null_input);

  ToolRun run;
  // Reading the pipes one after the other could deadlock if the tool filled the second while the
  // first was still open.
  std::thread errors(read_all, err_read, &run.err, std::string::npos);
  read_all(out_read, &run.out, options.stdout_read_limit.value_or(std::string::npos));
  errors.join();
  // The reader thread has been joined, so adding to err is free of races. The status stays -1.
  if (!started) {
    run.err += "CreateProcess failed with error " + std::to_string(start_error) + "\n";
    return run;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // -1 comes back as 0xFFFFFFFF; its low byte is what a POSIX shell shows.
  run.status = static_cast<int>(code & 0xff);
  return run;
}

} // namespace fixture
