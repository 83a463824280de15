// in_console OUTPUT CODE-PAGE COMMAND-LINE: runs the command with its
// standard output and error on the console this program is attached to,
// set to CODE-PAGE, then writes the console's rows as it shows them (UTF-8,
// one line a row, trailing blanks cut) to the file OUTPUT. Exits with the
// command's status. Run inside a pseudo console, as tool_run_windows.cpp
// does, so that no window is needed.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The rows from the top to the cursor's.
std::string screen_text(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return "(no screen)\n";
  std::string all;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()),
                                COORD{0, row}, &got);
    cells.resize(got);
    while (!cells.empty() && cells.back() == L' ')
      cells.pop_back();
    if (row < info.dwCursorPosition.Y || !cells.empty()) all += utf8(cells) + "\n";
  }
  return all;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 125;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return 124;
  SetConsoleOutputCP(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)));
  // Room for every row a test prints, so that none scrolls away.
  SetConsoleScreenBufferSize(console, COORD{160, 400});
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW),
                       .dwFlags = STARTF_USESTDHANDLES,
                       .hStdInput = input,
                       .hStdOutput = console,
                       .hStdError = console};
  PROCESS_INFORMATION process{};
  std::wstring command = argv[3];
  // Wine, on a loaded machine, now and then fails to start a program that
  // starts the next time; that is no fault of the program under test.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(500);
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process) != 0;
  }
  if (!started) return 123;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::string text = screen_text(console);
  HANDLE output = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
  CloseHandle(output);
  return static_cast<int>(code);
}
