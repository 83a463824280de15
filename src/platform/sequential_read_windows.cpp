// Reading from start to end on Windows: a list of names from a file, a pipe
// or standard input.
#include <windows.h>

#include "platform/host.h"
#include "platform/wide_path_windows.h"

namespace qdv::platform {

int open_sequential(const char* path, File* file) {
  HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  return 0;
}

File standard_input() {
  return File{reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE))};
}

std::int64_t read_next(File file, void* buffer, std::size_t size, int* error) {
  // ReadFile takes a 32-bit count.
  DWORD want = size < (DWORD{1} << 30) ? static_cast<DWORD>(size) : DWORD{1} << 30;
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(file.handle), buffer, want, &got, nullptr)) return got;
  // A pipe whose writer closed it has simply ended.
  DWORD failure = GetLastError();
  if (failure == ERROR_BROKEN_PIPE || failure == ERROR_HANDLE_EOF) return 0;
  // A read that Ctrl-C cut short is the interrupt's, not a failure.
  *error = interrupt_requested() ? 0 : static_cast<int>(failure);
  return -1;
}

} // namespace qdv::platform
