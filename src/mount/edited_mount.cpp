// Answers the kernel's FUSE requests from a tree that programs can change. Handlers that look at
// the tree get their mount from the request, hold its one lock to the end and turn inode numbers
// into live nodes. A change of names is checked, then journalled, then made in the tree, so a
// refusal at either earlier step leaves the tree alone. File bytes come from the archive's
// descriptor until a file is opened for writing or given a new length, when stage() copies them to
// a staging file that later reads and writes use. open_counts decides how long that file's
// descriptor stays open.
#define FUSE_USE_VERSION 312
#include "mount/edited_mount.h"

#include <fuse_lowlevel.h>

#include "mount/replies.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdv::mount {

namespace {

EditedMount& mounted(fuse_req_t request) {
  return *static_cast<EditedMount*>(fuse_req_userdata(request));
}

// FUSE keeps inode 1 for the root and 0 for no entry, so node 0 is shown as inode 1, and node_of()
// takes the one off again.
fuse_ino_t inode_of(std::uint32_t node) { return fuse_ino_t{node} + 1; }

// The live node of an inode number, or no_node.
std::uint32_t node_of(const EditedMount& mount, fuse_ino_t inode) {
  // The range is checked before the cast to 32 bits, which could otherwise turn a large number
  // into that of a real node. With 3 nodes, inodes 1 to 3 pass.
  if (inode < 1 || inode > mount.tree.size()) return no_node;
  auto number = static_cast<std::uint32_t>(inode - 1);
  return mount.tree.facts(number).alive ? number : no_node;
}

// Every change comes through the kernel, which forgets what it cached of
// it; but with lookups folded, the kernel's entries are of one spelling
// each, and one spelling's change leaves another's cached.
double entry_seconds(const EditedMount& mount) { return mount.fold_lookups ? 0.0 : 1.0; }

struct stat attributes(const EditedMount& mount, std::uint32_t number) {
  NodeFacts node = mount.tree.facts(number);
  struct stat facts {};
  facts.st_ino = inode_of(number);
  facts.st_uid = mount.owner;
  facts.st_gid = mount.group;
  facts.st_atim = node.modified;
  facts.st_mtim = node.modified;
  facts.st_ctim = node.modified;
  facts.st_blksize = 65536;
  // A mount that cannot be written shows no write bits: 0644 becomes 0444.
  unsigned mode = mount.writable ? node.mode : node.mode & ~0222u;
  if (node.kind == NodeKind::Directory) {
    facts.st_mode = S_IFDIR | mode;
    facts.st_nlink = 2 + node.subdirectories;
  } else {
    facts.st_mode = S_IFREG | mode;
    facts.st_nlink = 1;
    facts.st_size = static_cast<off_t>(node.length);
    // Blocks of 512 bytes, rounded up: 1000 bytes are 2 blocks, an empty file 0.
    facts.st_blocks = (facts.st_size + 511) / 512;
  }
  return facts;
}

fuse_entry_param entry_of(const EditedMount& mount, std::uint32_t number) {
  fuse_entry_param entry{};
  entry.ino = inode_of(number);
  entry.generation = 1;
  entry.attr = attributes(mount, number);
  entry.attr_timeout = entry_seconds(mount);
  entry.entry_timeout = entry_seconds(mount);
  return entry;
}

// The path as the journal is given it, from the root without a leading slash: `docs` and `a.txt`
// give `docs/a.txt`, and in the root just `a.txt`.
std::string child_path(const EditedMount& mount, std::uint32_t parent, const char* name) {
  std::string path = mount.tree.path_of(parent, '/');
  if (!path.empty()) path += '/';
  return path + name;
}

// Whether a node or anything beneath it is a file an earlier archive holds,
// which the last cannot take away.
bool holds_earlier_layer(const EditedMount& mount, std::uint32_t number) {
  NodeFacts node = mount.tree.facts(number);
  // Staging leaves `layer` as it was, so an earlier archive's file still counts as one after it is
  // edited, until take_in_written() sets the layer.
  if (node.kind == NodeKind::File) return node.layer != mount.last_layer;
  for (std::uint32_t place = 0, count = mount.tree.places(number); place < count; ++place) {
    std::uint32_t child = mount.tree.child_at(number, place);
    if (child != no_node && holds_earlier_layer(mount, child)) return true;
  }
  return false;
}

// Copies at most `length` bytes of the archive's file into `file`.
int copy_out(const EditedMount& mount, const NodeFacts& node, int file, std::uint64_t length) {
  // One buffer of 1 MiB serves the whole copy: with full reads, 2.5 MiB goes in steps of 1, 1 and
  // 0.5. pread and pwrite are given their positions, so the archive's shared descriptor is not
  // moved.
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  int from = mount.layer_descriptors[node.layer];
  while (done < length) {
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(node.offset + done));
    if (got < 0) return errno;
    if (got == 0) break; // the archive cut short: the bytes it still holds
    if (pwrite(file, buffer.data(), static_cast<std::size_t>(got), static_cast<off_t>(done)) != got)
      return errno == 0 ? EIO : errno;
    done += static_cast<std::uint64_t>(got);
  }
  return 0;
}

// Gives the file a staging file of its own, with its first `keep` bytes,
// where it has none yet. 0, or the errno.
int stage(EditedMount& mount, std::uint32_t number, std::uint64_t keep) {
  NodeFacts node = mount.tree.facts(number);
  if (node.staged != not_staged) return 0;
  std::int32_t staged = not_staged;
  int file = mount.staging->make_file(&staged);
  if (file < 0) return errno;
  // Bytes a truncation would drop at once are not copied: a file of 10 cut to 4 copies 4, while
  // one growing to 25 copies the 10 it has.
  keep = std::min(keep, node.length);
  if (int error = copy_out(mount, node, file, keep)) {
    close(file);
    mount.staging->remove_file(staged);
    return error;
  }
  // The tree is changed only after the journal has taken the step, so a failure up to here is
  // undone by closing and removing the new file.
  if (int error =
          mount.staging->journal(JournalStep::Stage, mount.tree.path_of(number, '/'), {}, staged)) {
    close(file);
    mount.staging->remove_file(staged);
    return error;
  }
  bool counted = node.layer == mount.last_layer;
  // Has to come before tree.stage(), which overwrites the length needed here to take the old size
  // out of the total.
  if (counted) mount.tree.change_length(number, keep);
  mount.tree.stage(number, staged, keep);
  // An earlier layer's file now counts in the last archive's bytes.
  if (!counted) mount.tree.add_member_bytes(keep);
  // Whoever has the file open now, perhaps only for reading, goes on through this descriptor, and
  // the last release closes it. With nobody holding the file, staged_descriptor() opens it again
  // when it is needed.
  if (mount.open_counts.count(number) != 0) {
    mount.tree.edit(number).staged_descriptor = file;
  } else {
    close(file);
  }
  return 0;
}

// Opens the staging file of a staged file, once while it is open.
int staged_descriptor(EditedMount& mount, std::uint32_t number) {
  // The file must be staged already. A negative result means the open failed, with errno left for
  // the caller; a good descriptor stays on the node until the last release or set_length() closes
  // it.
  EditNode& node = mount.tree.edit(number);
  if (node.staged_descriptor < 0) node.staged_descriptor = mount.staging->open_file(node.staged);
  return node.staged_descriptor;
}

// Called for a node already removed from the tree, whose record still names its staging file. A
// file that was not staged has nothing to give back.
void forget_staging(EditedMount& mount, std::uint32_t number) {
  NodeFacts node = mount.tree.facts(number);
  if (node.kind != NodeKind::File || node.staged == not_staged) return;
  mount.staging->remove_file(node.staged);
}

void initialise(void* user_data, fuse_conn_info* connection) {
  // Asks only for what the kernel offers. With atomic O_TRUNC a truncation arrives as a flag of
  // the open itself, and open_file() handles both in one step.
  for (unsigned capability : {FUSE_CAP_SPLICE_WRITE, FUSE_CAP_SPLICE_MOVE, FUSE_CAP_ASYNC_READ,
                              FUSE_CAP_ATOMIC_O_TRUNC}) {
    if (connection->capable & capability) connection->want |= capability;
  }
  connection->max_readahead = UINT_MAX;
  const auto* mount = static_cast<const EditedMount*>(user_data);
  if (mount->max_read != 0) connection->max_read = mount->max_read;
}

// The live directory of an inode number, or no_node once the request has
// been answered with the error.
std::uint32_t directory_or_answer(fuse_req_t request, const EditedMount& mount, fuse_ino_t inode) {
  // A caller that gets no_node must return without replying, since a request may be answered only
  // once.
  std::uint32_t number = node_of(mount, inode);
  int error = number == no_node                                      ? ENOENT
              : mount.tree.facts(number).kind != NodeKind::Directory ? ENOTDIR
                                                                     : 0;
  if (error == 0) return number;
  fuse_reply_err(request, error);
  return no_node;
}

void look_up(fuse_req_t request, fuse_ino_t parent, const char* name) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t directory = directory_or_answer(request, mount, parent);
  if (directory == no_node) return;
  std::uint32_t found = mount.tree.find(directory, name);
  if (found == no_node) {
    // An entry with inode 0 tells the kernel that the name is absent and may be remembered so for
    // entry_timeout seconds. With folded lookups that is 0, so a name made under another spelling
    // is seen at once.
    fuse_entry_param none{};
    none.entry_timeout = entry_seconds(mount);
    fuse_reply_entry(request, &none);
    return;
  }
  fuse_entry_param entry = entry_of(mount, found);
  fuse_reply_entry(request, &entry);
}

void get_attributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  struct stat facts = attributes(mount, number);
  fuse_reply_attr(request, &facts, entry_seconds(mount));
}

// A new length: the bytes past it go, and the file grows with zeros.
int set_length(EditedMount& mount, std::uint32_t number, std::uint64_t length) {
  if (mount.tree.facts(number).kind != NodeKind::File) return EISDIR;
  // Copies only what the new length keeps and leaves the rest to ftruncate: a file of 10 set to 25
  // is copied whole and followed by 15 zeros.
  if (int error = stage(mount, number, length)) return error;
  if (int error = mount.tree.change_length(number, length)) return error;
  int file = staged_descriptor(mount, number);
  // errno is taken here, before the close() below could change it.
  int error = file >= 0 && ftruncate(file, static_cast<off_t>(length)) == 0 ? 0 : errno;
  EditNode& node = mount.tree.edit(number);
  // A truncation by path has no open file behind it, so no release would come to close the
  // descriptor. An opening that truncates is counted only later, and opens it again.
  if (mount.open_counts.count(number) == 0 && node.staged_descriptor >= 0) {
    close(node.staged_descriptor);
    node.staged_descriptor = -1;
  }
  return error;
}

void set_attributes(fuse_req_t request, fuse_ino_t inode, struct stat* wanted, int to_set,
                    fuse_file_info*) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!mount.writable) return static_cast<void>(fuse_reply_err(request, EROFS));
  // Owners other than who mounted it are not held.
  if (((to_set & FUSE_SET_ATTR_UID) && wanted->st_uid != mount.owner) ||
      ((to_set & FUSE_SET_ATTR_GID) && wanted->st_gid != mount.group))
    return static_cast<void>(fuse_reply_err(request, EPERM));
  // The length goes first: it can fail, and it sets the modified time to now, which would
  // overwrite a time asked for in the same request.
  if (to_set & FUSE_SET_ATTR_SIZE) {
    if (int error = set_length(mount, number, static_cast<std::uint64_t>(wanted->st_size)))
      return static_cast<void>(fuse_reply_err(request, error));
  }
  // Modes and times are kept while mounted: the archive holds neither.
  if (to_set & FUSE_SET_ATTR_MODE) mount.tree.edit(number).mode = wanted->st_mode & 07777;
  // Written straight into the record: neither changed() nor changes() moves for a mode or a time.
  if (to_set & FUSE_SET_ATTR_MTIME_NOW) {
    timespec_get(&mount.tree.edit(number).modified, TIME_UTC);
  } else if (to_set & FUSE_SET_ATTR_MTIME) {
    mount.tree.edit(number).modified = wanted->st_mtim;
  }
  struct stat facts = attributes(mount, number);
  fuse_reply_attr(request, &facts, entry_seconds(mount));
}

void open_file(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  NodeFacts node = mount.tree.facts(number);
  if (node.kind != NodeKind::File) return static_cast<void>(fuse_reply_err(request, EISDIR));
  // An opening other than read-only gets a staging file here, which write_file() needs before it
  // takes any bytes.
  bool writes = (file->flags & O_ACCMODE) != O_RDONLY;
  if (writes) {
    if (!mount.writable) return static_cast<void>(fuse_reply_err(request, EROFS));
    bool truncates = (file->flags & O_TRUNC) != 0;
    int error = truncates ? set_length(mount, number, 0) : stage(mount, number, node.length);
    if (error != 0) return static_cast<void>(fuse_reply_err(request, error));
  }
  // The count goes up before the descriptor is opened and down again if that fails, because no
  // release follows a failed open.
  std::uint32_t& opened = mount.open_counts[number];
  ++opened;
  // An unstaged file needs no descriptor of its own, as its readers use the archive's.
  if (mount.tree.facts(number).staged != not_staged && staged_descriptor(mount, number) < 0) {
    int error = errno;
    if (--opened == 0) mount.open_counts.erase(number);
    return static_cast<void>(fuse_reply_err(request, error));
  }
  if (writes) ++mount.writers;
  fuse_reply_open(request, file);
}

void create_file(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode,
                 fuse_file_info* file) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t directory = node_of(mount, parent);
  if (directory == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!mount.writable) return static_cast<void>(fuse_reply_err(request, EROFS));
  if (int error = mount.tree.check_new_name(directory, name))
    return static_cast<void>(fuse_reply_err(request, error));
  std::int32_t staged = not_staged;
  int descriptor = mount.staging->make_file(&staged);
  if (descriptor < 0) return static_cast<void>(fuse_reply_err(request, errno));
  // A failure here comes before the tree is touched, so only the new staging file has to go.
  if (int error = mount.staging->journal(JournalStep::MakeFile, child_path(mount, directory, name),
                                         {}, staged)) {
    close(descriptor);
    mount.staging->remove_file(staged);
    return static_cast<void>(fuse_reply_err(request, error));
  }
  std::uint32_t made = no_node;
  // The name passed the same check above under the same lock, so the result is not looked at
  // again.
  mount.tree.make_file(directory, name, mode, staged, &made);
  EditNode& node = mount.tree.edit(made);
  // Without this the layer would stay 0, and where the last layer has another number the new file
  // could be neither removed nor renamed.
  node.layer = mount.last_layer;
  node.staged_descriptor = descriptor;
  // Creating a file also opens it, so it starts with one opening and one writer, both given back
  // in release_file().
  mount.open_counts[made] = 1;
  ++mount.writers;
  fuse_entry_param entry = entry_of(mount, made);
  fuse_reply_create(request, &entry, file);
}

void read_file(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
               fuse_file_info*) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  NodeFacts node = mount.tree.facts(number);
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= node.length)
    return static_cast<void>(fuse_reply_buf(request, nullptr, 0));
  // Cut at the end of the file: 4096 bytes asked for at 90 of 100 give 10.
  std::uint64_t length =
      std::min<std::uint64_t>(node.length - static_cast<std::uint64_t>(offset), size);
  fuse_bufvec bytes{};
  bytes.count = 1;
  bytes.buf[0].size = length;
  // The bytes are named by descriptor and position and not read here. The seek flag has `pos` used
  // instead of the descriptor's own place, and the retry flag goes on after a short read.
  bytes.buf[0].flags =
      static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK | FUSE_BUF_FD_RETRY);
  if (node.staged != not_staged) {
    bytes.buf[0].fd = staged_descriptor(mount, number);
    bytes.buf[0].pos = offset;
  } else {
    std::uint64_t from = node.offset + static_cast<std::uint64_t>(offset);
    int archive = mount.layer_descriptors[node.layer];
    // An archive cut short in place since the mount: the bytes still there.
    struct stat now {};
    if (fstat(archive, &now) != 0 || static_cast<std::uint64_t>(now.st_size) <= from)
      return static_cast<void>(fuse_reply_err(request, EIO));
    // With the wanted bytes starting at 1050 and the archive now ending at 1060, a read of 40
    // gives 10. Where nothing is left from that point, the check above has answered EIO.
    bytes.buf[0].size =
        std::min<std::uint64_t>(length, static_cast<std::uint64_t>(now.st_size) - from);
    bytes.buf[0].fd = archive;
    bytes.buf[0].pos = static_cast<off_t>(from);
  }
  if (bytes.buf[0].fd < 0) return static_cast<void>(fuse_reply_err(request, EIO));
  fuse_reply_data(request, &bytes, FUSE_BUF_SPLICE_MOVE);
}

void write_file(fuse_req_t request, fuse_ino_t inode, const char* buffer, std::size_t size,
                off_t offset, fuse_file_info*) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  NodeFacts node = mount.tree.facts(number);
  if (node.staged == not_staged || offset < 0)
    return static_cast<void>(fuse_reply_err(request, EBADF));
  std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
  std::uint64_t was = node.length;
  // The new length is claimed before the bytes are written, so a write that would pass the
  // format's limit puts nothing in the file.
  if (end > node.length) {
    if (int error = mount.tree.change_length(number, end))
      return static_cast<void>(fuse_reply_err(request, error));
  }
  int file = staged_descriptor(mount, number);
  ssize_t written = file < 0 ? -1 : pwrite(file, buffer, size, offset);
  if (written < 0) {
    int error = errno;
    mount.tree.change_length(number, was);
    return static_cast<void>(fuse_reply_err(request, error));
  }
  if (static_cast<std::size_t>(written) < size) {
    // Only bytes really written count: 50 bytes at 90 of a file of 100 claim 140; if 20 are
    // written the length settles at 110, and if 5 are, at 100.
    mount.tree.change_length(number, std::max<std::uint64_t>(was, offset + written));
  }
  timespec_get(&mount.tree.edit(number).modified, TIME_UTC);
  // A write inside the present length makes no call of change_length(), so the count of changes is
  // moved on here.
  mount.tree.touch();
  fuse_reply_write(request, static_cast<std::size_t>(written));
}

// Sent at each close of a descriptor. write_file() has already handed its bytes to the host, so
// nothing is held back here, and release_file() does the closing.
void flush_file(fuse_req_t request, fuse_ino_t, fuse_file_info*) { fuse_reply_err(request, 0); }

void release_file(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  if ((file->flags & O_ACCMODE) != O_RDONLY && mount.writers > 0) --mount.writers;
  // Not by node_of(), which turns away a file removed while open: its count and descriptor must
  // still be given back.
  auto number = static_cast<std::uint32_t>(inode - 1);
  auto open = mount.open_counts.find(number);
  if (open != mount.open_counts.end() && --open->second == 0) {
    mount.open_counts.erase(open);
    EditNode* node = mount.tree.edited(number);
    if (node != nullptr && node->staged_descriptor >= 0) {
      close(node->staged_descriptor);
      node->staged_descriptor = -1;
    }
  }
  fuse_reply_err(request, 0);
}

void sync_file(fuse_req_t request, fuse_ino_t inode, int, fuse_file_info*) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  int error = 0;
  int descriptor = number == no_node ? -1 : mount.tree.facts(number).staged_descriptor;
  if (descriptor >= 0 && fsync(descriptor) != 0) error = errno;
  // The data is synced before the journal, and the journal is left alone if that failed. Without
  // staging there is no journal to sync.
  if (error == 0 && mount.staging != nullptr) error = mount.staging->sync_journal();
  fuse_reply_err(request, error);
}

void sync_directory(fuse_req_t request, fuse_ino_t, int, fuse_file_info*) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  // Changes to a directory are kept in the journal, and one journal serves the whole mount, so it
  // does not matter which directory was asked for.
  fuse_reply_err(request, mount.staging != nullptr ? mount.staging->sync_journal() : 0);
}

void make_directory(fuse_req_t request, fuse_ino_t parent, const char* name, mode_t mode) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t directory = node_of(mount, parent);
  if (directory == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!mount.writable) return static_cast<void>(fuse_reply_err(request, EROFS));
  // Journalled before it is made: a change the journal could not take is
  // not made, and the program is told why.
  if (int error = mount.tree.check_new_name(directory, name))
    return static_cast<void>(fuse_reply_err(request, error));
  if (int error =
          mount.staging->journal(JournalStep::MakeDirectory, child_path(mount, directory, name)))
    return static_cast<void>(fuse_reply_err(request, error));
  std::uint32_t made = no_node;
  if (int error = mount.tree.make_directory(directory, name, mode, &made))
    return static_cast<void>(fuse_reply_err(request, error));
  fuse_entry_param entry = entry_of(mount, made);
  fuse_reply_entry(request, &entry);
}

// Serves both unlink and rmdir. Refusals come first, so that the journal takes no removal the tree
// would turn down; then the journal, the tree and the staging file follow.
void remove(fuse_req_t request, fuse_ino_t parent, const char* name, bool directory) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t at = node_of(mount, parent);
  if (at == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!mount.writable) return static_cast<void>(fuse_reply_err(request, EROFS));
  std::uint32_t number = mount.tree.find(at, name);
  if (number != no_node && holds_earlier_layer(mount, number))
    return static_cast<void>(fuse_reply_err(request, EROFS));
  if (int error = mount.tree.removal_error(at, name, directory))
    return static_cast<void>(fuse_reply_err(request, error));
  if (int error = mount.staging->journal(JournalStep::Remove, child_path(mount, at, name)))
    return static_cast<void>(fuse_reply_err(request, error));
  if (int error = mount.tree.remove(at, name, directory))
    return static_cast<void>(fuse_reply_err(request, error));
  // Comes last, once the tree has let the node go: deleting the bytes earlier would lose them if
  // the removal failed.
  forget_staging(mount, number);
  fuse_reply_err(request, 0);
}

void unlink_file(fuse_req_t request, fuse_ino_t parent, const char* name) {
  remove(request, parent, name, false);
}

void remove_directory(fuse_req_t request, fuse_ino_t parent, const char* name) {
  remove(request, parent, name, true);
}

void rename_node(fuse_req_t request, fuse_ino_t parent, const char* name, fuse_ino_t new_parent,
                 const char* new_name, unsigned int flags) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t from = node_of(mount, parent);
  std::uint32_t to = node_of(mount, new_parent);
  if (from == no_node || to == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  if (!mount.writable) return static_cast<void>(fuse_reply_err(request, EROFS));
  // Exchange and the other flags of renameat2 are refused; whether to replace is the one choice
  // taken.
  if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE))
    return static_cast<void>(fuse_reply_err(request, EINVAL));
  if (mount.tree.facts(to).kind != NodeKind::Directory)
    return static_cast<void>(fuse_reply_err(request, ENOTDIR));
  std::uint32_t moving = mount.tree.find(from, name);
  std::uint32_t over = mount.tree.find(to, new_name);
  // With folded lookups a change of case finds the same node at both ends, so that one is not
  // looked at twice as something to be replaced.
  if ((moving != no_node && holds_earlier_layer(mount, moving)) ||
      (over != no_node && over != moving && holds_earlier_layer(mount, over)))
    return static_cast<void>(fuse_reply_err(request, EROFS));
  bool no_replace = (flags & RENAME_NOREPLACE) != 0;
  if (int error = mount.tree.rename_error(from, name, to, new_name, no_replace))
    return static_cast<void>(fuse_reply_err(request, error));
  if (int error = mount.staging->journal(JournalStep::Rename, child_path(mount, from, name),
                                         child_path(mount, to, new_name)))
    return static_cast<void>(fuse_reply_err(request, error));
  std::uint32_t replaced = no_node;
  if (int error = mount.tree.rename(from, name, to, new_name, no_replace, &replaced))
    return static_cast<void>(fuse_reply_err(request, error));
  if (replaced != no_node) forget_staging(mount, replaced);
  fuse_reply_err(request, 0);
}

// The tree knows only files and directories, and EPERM is what link and mknod give where a file
// system has no such kind.
void refuse_links(fuse_req_t request) { fuse_reply_err(request, EPERM); }

void make_node(fuse_req_t request, fuse_ino_t, const char*, mode_t, dev_t) {
  refuse_links(request);
}
void make_symbolic_link(fuse_req_t request, const char*, fuse_ino_t, const char*) {
  refuse_links(request);
}
void make_hard_link(fuse_req_t request, fuse_ino_t, fuse_ino_t, const char*) {
  refuse_links(request);
}

void open_directory(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  // For no_node the error has already been sent, so nothing more is replied.
  if (directory_or_answer(request, mount, inode) != no_node) fuse_reply_open(request, file);
}

// Entries from `offset`: 0 is ".", 1 "..", then the children's places,
// those removed skipped, so that removing one while listing moves none.
void list_directory(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset,
                    bool plus) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  std::uint32_t places = mount.tree.places(number);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  std::string child_name;
  // Children sit at their place plus 2: with the places a, removed, b, the entries are at 0, 1, 2
  // and 4.
  for (auto at = static_cast<std::uint64_t>(offset); at < std::uint64_t{places} + 2; ++at) {
    std::uint32_t child = number;
    const char* name = ".";
    if (at == 1) {
      child = mount.tree.facts(number).parent;
      name = "..";
    } else if (at >= 2) {
      child = mount.tree.child_at(number, static_cast<std::uint32_t>(at - 2));
      if (child == no_node) continue;
      // The view from facts() need not end in a zero byte, so the name is copied for c_str().
      child_name.assign(mount.tree.facts(child).name);
      name = child_name.c_str();
    }
    fuse_entry_param entry = entry_of(mount, child);
    // `at + 1` is the offset the kernel comes back with, so the listing goes on after this entry.
    // A false answer ends this reply, and the entry is tried again in the next.
    if (!add_listed(request, buffer, &used, name, entry, static_cast<off_t>(at + 1), plus)) break;
  }
  fuse_reply_buf(request, buffer.data(), used);
}

void file_system_facts(fuse_req_t request, fuse_ino_t) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  reply_file_system_facts(request, mount.tree.member_bytes(), mount.tree.size(), !mount.writable);
}

// user.qdv.archive: the archive a file's bytes come from, or will go to.
void get_attribute(fuse_req_t request, fuse_ino_t inode, const char* name, std::size_t size) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  NodeFacts node = mount.tree.facts(number);
  std::uint8_t layer = node.staged != not_staged ? mount.last_layer : node.layer;
  reply_archive_attribute(request, name, size,
                          node.kind == NodeKind::File ? &mount.layer_paths[layer] : nullptr);
}

void list_attributes(fuse_req_t request, fuse_ino_t inode, std::size_t size) {
  EditedMount& mount = mounted(request);
  std::lock_guard hold(mount.lock);
  std::uint32_t number = node_of(mount, inode);
  if (number == no_node) return static_cast<void>(fuse_reply_err(request, ENOENT));
  reply_attribute_names(request, size, mount.tree.facts(number).kind == NodeKind::File);
}

void set_attribute(fuse_req_t request, fuse_ino_t, const char*, const char*, std::size_t, int) {
  fuse_reply_err(request, ENOTSUP);
}

void remove_attribute(fuse_req_t request, fuse_ino_t, const char*) {
  fuse_reply_err(request, ENOTSUP);
}

// Fields left null get libfuse's default handling. Forget is one of them: nodes keep their numbers
// for as long as the tree lasts, so the kernel's lookup counts need no tracking.
fuse_lowlevel_ops make_operations() {
  fuse_lowlevel_ops operations{};
  operations.init = initialise;
  operations.lookup = look_up;
  operations.getattr = get_attributes;
  operations.setattr = set_attributes;
  operations.open = open_file;
  operations.create = create_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.flush = flush_file;
  operations.release = release_file;
  operations.fsync = sync_file;
  operations.fsyncdir = sync_directory;
  operations.mkdir = make_directory;
  operations.unlink = unlink_file;
  operations.rmdir = remove_directory;
  operations.rename = rename_node;
  operations.mknod = make_node;
  operations.symlink = make_symbolic_link;
  operations.link = make_hard_link;
  operations.opendir = open_directory;
  operations.readdir = ListingRequests<list_directory>::names;
  operations.readdirplus = ListingRequests<list_directory>::with_attributes;
  operations.statfs = file_system_facts;
  operations.getxattr = get_attribute;
  operations.listxattr = list_attributes;
  operations.setxattr = set_attribute;
  operations.removexattr = remove_attribute;
  return operations;
}

} // namespace

// The table is built on the first call and kept until the program ends, so the reference stays
// good for any session made with it.
const fuse_lowlevel_ops& edited_operations() {
  static const fuse_lowlevel_ops operations = make_operations();
  return operations;
}

} // namespace qdv::mount
