// Directory listings on Windows, through the wide-character API, names
// handed back as wide_path_windows.h reads them.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/host.h"
#include "platform/wide_path_windows.h"

namespace qdv::platform {
namespace {

// A directory, not a symbolic link or junction to one.
bool is_directory_attributes(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

int list_directory(const char* path, std::vector<DirectoryEntry>* entries) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide_path(joined_path(path, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0
                                         : static_cast<int>(error); // nothing in it, not even `.`
  }
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
      continue;
    }
    entries->push_back({narrow_name(found.cFileName),
                        is_directory_attributes(found.dwFileAttributes),
                        narrows_exactly(found.cFileName)});
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
}

bool is_directory_itself(const char* path) {
  DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && is_directory_attributes(attributes);
}

} // namespace qdv::platform
