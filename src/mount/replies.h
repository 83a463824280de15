#pragma once

// What both file systems of the mount answer alike: the entries of a
// listing as libfuse lays them out, with or without their attributes, and
// the file system's facts.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/statvfs.h>

#include <fuse_lowlevel.h>

namespace qdv::mount {

// Adds the entry after the `*used` bytes of `buffer`; false, adding
// nothing, when it no longer fits.
inline bool add_listed(fuse_req_t request, std::vector<char>& buffer, std::size_t* used,
                       const char* name, fuse_entry_param& entry, off_t next, bool plus) {
  std::size_t room = buffer.size() - *used;
  std::size_t needed =
      plus ? fuse_add_direntry_plus(request, buffer.data() + *used, room, name, &entry, next)
           : fuse_add_direntry(request, buffer.data() + *used, room, name, &entry.attr, next);
  if (needed > room) return false;
  *used += needed;
  return true;
}

// libfuse's two listing requests, answered by one function that takes
// whether the attributes go with the names.
template <void (*List)(fuse_req_t, fuse_ino_t, std::size_t, off_t, bool)> struct ListingRequests {
  static void names(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                    fuse_file_info*) {
    List(request, inode, size, offset, false);
  }
  static void with_attributes(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                              fuse_file_info*) {
    List(request, inode, size, offset, true);
  }
};

inline void reply_file_system_facts(fuse_req_t request, std::uint64_t bytes, std::uint64_t files,
                                    bool read_only) {
  struct statvfs facts {};
  facts.f_bsize = 4096;
  facts.f_frsize = 4096;
  facts.f_blocks = (bytes + 4095) / 4096;
  facts.f_files = files;
  facts.f_namemax = 255;
  facts.f_flag = (read_only ? ST_RDONLY : 0) | ST_NOSUID | ST_NODEV;
  fuse_reply_statfs(request, &facts);
}

// The one extended attribute: the archive a file's bytes come from.
inline constexpr char archive_attribute[] = "user.qdv.archive";

// Answers a request for attribute `name` of a file from archive `archive`
// (nullptr for a directory).
inline void reply_archive_attribute(fuse_req_t request, const char* name, std::size_t size,
                                    const std::string* archive) {
  if (archive == nullptr || std::strcmp(name, archive_attribute) != 0) {
    fuse_reply_err(request, ENODATA);
  } else if (size == 0) {
    fuse_reply_xattr(request, archive->size());
  } else if (size < archive->size()) {
    fuse_reply_err(request, ERANGE);
  } else {
    fuse_reply_buf(request, archive->data(), archive->size());
  }
}

// Answers a listing of the attributes of a file (`file`) or a directory.
inline void reply_attribute_names(fuse_req_t request, std::size_t size, bool file) {
  std::size_t length = file ? sizeof archive_attribute : 0;
  if (size == 0) {
    fuse_reply_xattr(request, length);
  } else if (size < length) {
    fuse_reply_err(request, ERANGE);
  } else {
    fuse_reply_buf(request, archive_attribute, length);
  }
}

} // namespace qdv::mount
