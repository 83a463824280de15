#define FUSE_USE_VERSION 312
#include "mount/file_system.h"

#include <fuse_lowlevel.h>

#include "mount/replies.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>

namespace qdv::mount {

namespace {

// The archive does not change under the mount: the kernel may keep what it
// was told for as long as it likes.
constexpr double cache_seconds = 86400.0;

const MountedArchive& mounted(fuse_req_t request) {
  return *static_cast<const MountedArchive*>(fuse_req_userdata(request));
}

// Inode numbers are node numbers from 1, the root's being FUSE_ROOT_ID.
fuse_ino_t inode_of(std::uint32_t node) { return fuse_ino_t{node} + 1; }

// The node of an inode number the kernel hands back, or no_node.
std::uint32_t node_of(const MountedArchive& archive, fuse_ino_t inode) {
  if (inode < 1 || inode > archive.index->size()) return no_node;
  return static_cast<std::uint32_t>(inode - 1);
}

// The node of `inode`, or no_node once the request has been answered with
// ENOENT.
std::uint32_t node_or_answer(fuse_req_t request, fuse_ino_t inode) {
  std::uint32_t number = node_of(mounted(request), inode);
  if (number == no_node) fuse_reply_err(request, ENOENT);
  return number;
}

// Opens a file or a directory, with the kernel's cache kept: the archive
// does not change under the mount.
void open_node(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file, NodeKind wanted) {
  // The kernel then opens this and every later file on its own.
  if (mounted(request).kernel_opens) {
    fuse_reply_err(request, ENOSYS);
    return;
  }
  std::uint32_t number = node_or_answer(request, inode);
  if (number == no_node) return;
  NodeKind kind = mounted(request).index->node(number).kind;
  if (kind != wanted) {
    fuse_reply_err(request, kind == NodeKind::Directory ? EISDIR : ENOTDIR);
  } else if ((file->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(request, EROFS);
  } else {
    file->keep_cache = 1;
    file->cache_readdir = 1;
    fuse_reply_open(request, file);
  }
}

struct stat attributes(const MountedArchive& archive, std::uint32_t number) {
  const Node& node = archive.index->node(number);
  struct stat facts {};
  facts.st_ino = inode_of(number);
  facts.st_uid = archive.owner;
  facts.st_gid = archive.group;
  facts.st_atim = archive.facts.st_atim;
  facts.st_mtim = archive.facts.st_mtim;
  facts.st_ctim = archive.facts.st_ctim;
  facts.st_blksize = 65536;
  if (node.kind == NodeKind::Directory) {
    facts.st_mode = S_IFDIR | 0555;
    facts.st_nlink = 2 + node.subdirectories;
  } else {
    facts.st_mode = S_IFREG | 0444;
    facts.st_nlink = 1;
    facts.st_size = node.count;
    facts.st_blocks = (facts.st_size + 511) / 512;
  }
  return facts;
}

fuse_entry_param entry_of(const MountedArchive& archive, std::uint32_t number) {
  fuse_entry_param entry{};
  entry.ino = inode_of(number);
  entry.generation = 1;
  entry.attr = attributes(archive, number);
  entry.attr_timeout = cache_seconds;
  entry.entry_timeout = cache_seconds;
  return entry;
}

void initialise(void* user_data, fuse_conn_info* connection) {
  // Reads straight from the archive's descriptor to the kernel, in pieces
  // as large as the kernel takes. Listings come without attributes: with
  // them the kernel makes an inode for every name listed, which costs a
  // find of the tree twice its time, and a lookup answered from the index
  // costs less than that inode (measured: bench/floors.py).
  for (unsigned capability : {FUSE_CAP_SPLICE_WRITE, FUSE_CAP_SPLICE_MOVE, FUSE_CAP_ASYNC_READ,
                              FUSE_CAP_PARALLEL_DIROPS}) {
    if (connection->capable & capability) connection->want |= capability;
  }
  connection->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
  connection->max_readahead = UINT_MAX;
  auto* mount = static_cast<MountedArchive*>(user_data);
  if (mount->max_read != 0) connection->max_read = mount->max_read;
  // Opening asks nothing of the archive, and the mount is read-only, so the
  // kernel may open on its own.
  constexpr unsigned opens_alone = FUSE_CAP_NO_OPEN_SUPPORT | FUSE_CAP_NO_OPENDIR_SUPPORT;
  if ((connection->capable & opens_alone) == opens_alone) {
    mount->kernel_opens = true;
  }
}

void look_up(fuse_req_t request, fuse_ino_t parent, const char* name) {
  const MountedArchive& archive = mounted(request);
  std::uint32_t directory = node_or_answer(request, parent);
  if (directory == no_node) return;
  if (archive.index->node(directory).kind != NodeKind::Directory) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  std::uint32_t found = archive.index->find(directory, name);
  if (found == no_node) {
    // A negative entry the kernel may keep as long as a positive one.
    fuse_entry_param none{};
    none.entry_timeout = cache_seconds;
    fuse_reply_entry(request, &none);
    return;
  }
  fuse_entry_param entry = entry_of(archive, found);
  fuse_reply_entry(request, &entry);
}

void get_attributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
  const MountedArchive& archive = mounted(request);
  std::uint32_t number = node_or_answer(request, inode);
  if (number == no_node) return;
  struct stat facts = attributes(archive, number);
  fuse_reply_attr(request, &facts, cache_seconds);
}

void open_file(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  open_node(request, inode, file, NodeKind::File);
}

void read_file(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
               fuse_file_info*) {
  const MountedArchive& archive = mounted(request);
  std::uint32_t number = node_or_answer(request, inode);
  if (number == no_node) return;
  const Node& node = archive.index->node(number);
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= node.count) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  std::uint64_t length = node.count - static_cast<std::uint64_t>(offset);
  if (length > size) length = size;
  std::uint64_t from = std::uint64_t{node.first} + static_cast<std::uint64_t>(offset);
  int descriptor = archive.layer_descriptors == nullptr ? archive.descriptor
                                                        : (*archive.layer_descriptors)[node.layer];
  // An archive cut short in place since the mount: a read gets the bytes
  // still there, and one that starts where none are left is an error.
  struct stat now {};
  if (fstat(descriptor, &now) != 0 || static_cast<std::uint64_t>(now.st_size) <= from) {
    fuse_reply_err(request, EIO);
    return;
  }
  length = std::min<std::uint64_t>(length, static_cast<std::uint64_t>(now.st_size) - from);
  fuse_bufvec bytes{};
  bytes.count = 1;
  bytes.buf[0].size = length;
  bytes.buf[0].flags =
      static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
  bytes.buf[0].fd = descriptor;
  bytes.buf[0].pos = static_cast<off_t>(from);
  // A failed read is answered with its error by libfuse itself.
  fuse_reply_data(request, &bytes, FUSE_BUF_SPLICE_MOVE);
}

void open_directory(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  open_node(request, inode, file, NodeKind::Directory);
}

// Entries of a directory from `offset`: 0 is ".", 1 is "..", then its
// children in table order.
void list_directory(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                    bool plus) {
  const MountedArchive& archive = mounted(request);
  std::uint32_t number = node_or_answer(request, inode);
  if (number == no_node) return;
  const TreeIndex& index = *archive.index;
  const Node& directory = index.node(number);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  std::string child_name;
  const std::uint32_t* children = index.children(directory);
  const std::uint64_t end = std::uint64_t{directory.count} + 2;
  for (auto at = static_cast<std::uint64_t>(offset); at < end; ++at) {
    // The nodes of a directory's children lie apart: each asked of memory
    // a few entries ahead.
    constexpr std::uint64_t ahead = 8;
    if (at + ahead >= 2 && at + ahead < end) {
      const Node& coming = index.node(children[at + ahead - 2]);
      __builtin_prefetch(&coming);
      __builtin_prefetch(index.name(coming).data());
    }
    std::uint32_t child = number;
    const char* name = ".";
    if (at == 1) {
      child = directory.parent;
      name = "..";
    } else if (at >= 2) {
      child = children[at - 2];
      child_name.assign(index.name(index.node(child)));
      name = child_name.c_str();
    }
    auto next = static_cast<off_t>(at + 1);
    if (plus) {
      fuse_entry_param entry = entry_of(archive, child);
      if (!add_listed(request, buffer, &used, name, entry, next, true)) break;
      continue;
    }
    // A plain listing takes of the attributes only the inode and the kind.
    struct stat facts {};
    facts.st_ino = inode_of(child);
    facts.st_mode = index.node(child).kind == NodeKind::Directory ? S_IFDIR : S_IFREG;
    std::size_t room = size - used;
    std::size_t needed = fuse_add_direntry(request, buffer.data() + used, room, name, &facts, next);
    if (needed > room) break;
    used += needed;
  }
  fuse_reply_buf(request, buffer.data(), used);
}

void file_system_facts(fuse_req_t request, fuse_ino_t) {
  const MountedArchive& archive = mounted(request);
  reply_file_system_facts(request, static_cast<std::uint64_t>(archive.facts.st_size),
                          archive.index->size(), true);
}

// Of archives in layers, user.qdv.archive names a file's.
void get_attribute(fuse_req_t request, fuse_ino_t inode, const char* name, std::size_t size) {
  const MountedArchive& archive = mounted(request);
  std::uint32_t number = node_or_answer(request, inode);
  if (number == no_node) return;
  const Node& node = archive.index->node(number);
  bool file = node.kind == NodeKind::File && archive.layer_paths != nullptr;
  reply_archive_attribute(request, name, size,
                          file ? &(*archive.layer_paths)[node.layer] : nullptr);
}

void list_attributes(fuse_req_t request, fuse_ino_t inode, std::size_t size) {
  const MountedArchive& archive = mounted(request);
  std::uint32_t number = node_or_answer(request, inode);
  if (number == no_node) return;
  reply_attribute_names(request, size,
                        archive.index->node(number).kind == NodeKind::File &&
                            archive.layer_paths != nullptr);
}

fuse_lowlevel_ops make_operations() {
  fuse_lowlevel_ops operations{};
  operations.init = initialise;
  operations.lookup = look_up;
  operations.getattr = get_attributes;
  operations.open = open_file;
  operations.read = read_file;
  operations.opendir = open_directory;
  operations.readdir = ListingRequests<list_directory>::names;
  operations.readdirplus = ListingRequests<list_directory>::with_attributes;
  operations.statfs = file_system_facts;
  operations.getxattr = get_attribute;
  operations.listxattr = list_attributes;
  return operations;
}

} // namespace

const fuse_lowlevel_ops& archive_operations() {
  static const fuse_lowlevel_ops operations = make_operations();
  return operations;
}

} // namespace qdv::mount
