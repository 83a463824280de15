// Directory listings on POSIX hosts, for walking a tree to archive.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"

namespace qdv::platform {

int list_directory(const char* path, std::vector<DirectoryEntry>* entries) {
  DIR* directory = opendir(path);
  if (directory == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(directory);
    if (found == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    DirectoryEntry entry{found->d_name, found->d_type == DT_DIR};
    // Some file systems leave the type out of the listing.
    if (found->d_type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(dirfd(directory), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        break;
      }
      entry.is_directory = S_ISDIR(info.st_mode);
    }
    entries->push_back(std::move(entry));
  }
  closedir(directory);
  return error;
}

bool is_directory_itself(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace qdv::platform
