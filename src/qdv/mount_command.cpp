// qdv mount: checks the archive and the mount point, builds the tree index
// (saying what is left out, as extract would), mounts, and by default
// returns once the mount serves, leaving a process in the background to
// serve it until it is unmounted.
#define FUSE_USE_VERSION 312
#include "mount_command.h"

#include <fuse_lowlevel.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_walk.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "index_notes.h"
#include "layered_tree.h"
#include "mount/edited_mount.h"
#include "mount/file_system.h"
#include "mount/rewrite.h"
#include "mount/staging.h"
#include "mount/tree_index.h"
#include "name_option.h"
#include "platform/host.h"

extern const bool mount_available = true;

namespace {

// A mount point must be an empty directory: a mount over files would hide
// them.
bool check_mount_point(const std::string& path) {
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) {
    complain(path.c_str(), qdv::describe_host_error(errno));
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(directory);
  if (!empty) complain(path.c_str(), "not an empty directory");
  return empty;
}

// A mount option's value, with its commas and backslashes escaped as
// libfuse's option parser wants.
std::string escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The -o words without ours, after the options every mount has.
struct FuseArguments {
  std::string options;
  bool fold_case = false;
  std::string charset;              // names=CHARSET, as --names
  bool writable = false;            // rw
  bool recover = false;             // take a killed mount's changes back in
  bool discard = false;             // or remove them
  unsigned long commit_seconds = 0; // rw: write the archive this long after the last change
  bool bad_commit = false;
  // max_read=N: libfuse wants it again when the session starts, or it ends
  // the session once the command has said the mount serves.
  unsigned max_read = 0;
};

FuseArguments fuse_arguments(const CommandOptions& options) {
  FuseArguments arguments;
  arguments.options = "default_permissions,subtype=qdv,fsname=" + escaped(options.archive);
  for (const std::string& word : options.mount_options) {
    std::size_t start = 0;
    while (start <= word.size()) {
      std::size_t end = word.find(',', start);
      if (end == std::string::npos) end = word.size();
      std::string option = word.substr(start, end - start);
      if (option == "ignore_case") {
        arguments.fold_case = true;
      } else if (option.rfind("names=", 0) == 0) {
        arguments.charset = option.substr(6);
      } else if (option == "rw") {
        arguments.writable = true;
      } else if (option == "ro") {
        arguments.writable = false;
      } else if (option == "recover") {
        arguments.recover = true;
      } else if (option == "discard") {
        arguments.discard = true;
      } else if (option.rfind("commit=", 0) == 0) {
        char* end = nullptr;
        arguments.commit_seconds = std::strtoul(option.c_str() + 7, &end, 10);
        arguments.bad_commit = end == option.c_str() + 7 || *end != '\0';
      } else if (!option.empty()) {
        if (option.rfind("max_read=", 0) == 0) {
          char* end = nullptr;
          unsigned long value = std::strtoul(option.c_str() + 9, &end, 10);
          if (end != option.c_str() + 9 && *end == '\0' && value <= UINT_MAX) {
            arguments.max_read = static_cast<unsigned>(value);
          }
        }
        arguments.options += "," + option;
      }
      start = end + 1;
    }
  }
  arguments.options += arguments.writable ? ",rw" : ",ro";
  return arguments;
}

// libfuse's own handlers end the loop on SIGINT, SIGTERM and SIGHUP, so
// that the mount is taken down; it installs them only over the default
// action, and the process's own handlers are not wanted here. A signal
// ignored when the process started stays ignored.
void hand_signals_to_libfuse(fuse_session* session) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
  }
  fuse_set_signal_handlers(session);
}

// Serves until unmounted: 0, or the signal that ended the loop, or -1 when
// the loop failed.
int serve(fuse_session* session) {
  hand_signals_to_libfuse(session);
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(config, 1);
  fuse_loop_cfg_set_max_threads(config, 16);
  int result = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  fuse_remove_signal_handlers(session);
  return result;
}

// Takes the mount down; after a signal, ends the process as that signal
// would have, as every qdv command does when interrupted.
int finish(fuse_session* session, int served, int status) {
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  if (served > 0) {
    std::signal(served, SIG_DFL);
    std::raise(served);
  }
  return served == 0 ? status : status_trouble;
}

// Leaves a process to serve the mount, which returns from here, and ends
// this one with `status` once that process has let go of the terminal's
// streams, so that whoever ran the command is not kept waiting on them.
void go_to_background(fuse_session* session, int status) {
  int ready[2];
  pid_t child = pipe(ready) == 0 ? fork() : -1;
  if (child < 0) {
    complain("mount: " + qdv::describe_host_error(errno));
    fuse_session_unmount(session);
    std::_Exit(status_trouble);
  }
  if (child > 0) {
    close(ready[1]);
    char byte = 0;
    ssize_t got = read(ready[0], &byte, 1);
    std::_Exit(got == 1 ? status : status_trouble);
  }
  close(ready[0]);
  setsid();
  if (chdir("/") != 0) {
    // Nothing depends on the current directory any more.
  }
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int stream = 0; stream < 3; ++stream)
      dup2(null, stream);
    if (null > 2) close(null);
  }
  char byte = 1;
  if (write(ready[1], &byte, 1) != 1) {
    // The command has gone; serve all the same.
  }
  close(ready[1]);
}

// Mounts `data` with `operations` at `point` and serves it until it is
// unmounted; then `after_unmount` has the status to change.
template <typename BeforeServing, typename AfterUnmount>
int mount_and_serve(const CommandOptions& options, const std::string& point,
                    FuseArguments& arguments, const fuse_lowlevel_ops& operations, void* data,
                    int status, BeforeServing before_serving, AfterUnmount after_unmount) {
  std::string program = "qdv";
  std::string dash_o = "-o";
  char* words[] = {program.data(), dash_o.data(), arguments.options.data()};
  fuse_args fuse_words = FUSE_ARGS_INIT(3, words);
  fuse_session* session =
      fuse_session_new(&fuse_words, &operations, sizeof(fuse_lowlevel_ops), data);
  fuse_opt_free_args(&fuse_words);
  if (session == nullptr) {
    complain(point.c_str(), "cannot mount: libfuse refused the options");
    return status_trouble;
  }
  if (fuse_session_mount(session, point.c_str()) != 0) {
    complain(point.c_str(), "cannot mount (see libfuse's message above)");
    fuse_session_destroy(session);
    return status_trouble;
  }
  // One that arrived since the index was built takes the mount down again
  // before anyone is told it serves.
  if (qdv::platform::interrupt_requested()) {
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    qdv::platform::end_as_interrupted();
  }
  if (!options.foreground) go_to_background(session, status);
  // Threads of its own start in the process that serves.
  before_serving();
  int served = serve(session);
  fuse_session_unmount(session);
  return finish(session, served, after_unmount(status));
}

// The path from the root of one given from the current directory, which a
// mount in the background leaves.
std::string from_root(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* here = getcwd(nullptr, 0);
  std::string whole = here == nullptr ? path : std::string(here) + "/" + path;
  std::free(here);
  return whole;
}

using qdv::mount::no_node;
using qdv::mount::no_record;

// Several archives, or one to write: the edit tree over them.
int run_edited_mount(const CommandOptions& options, const std::vector<std::string>& archives,
                     const std::string& point, FuseArguments& arguments) {
  LayeredTree layered;
  if (!layered.open(archives)) return status_trouble;
  if (!check_mount_point(point)) return status_trouble;
  auto last = static_cast<std::uint8_t>(archives.size() - 1);
  // Names fold across layers, as the game finds a later archive's member
  // over an earlier one's; and an archive written holds one member a name.
  if (!layered.build()) return status_trouble;
  qdv::mount::TreeIndex& index = layered.index();
  bool incomplete = layered.incomplete();

  // Which node each member of the last archive is shown at, for writing
  // it back.
  ArchiveWalk& top = layered.walk(last);
  std::vector<std::uint32_t> record_node;
  std::vector<std::uint32_t> shown(index.size(), no_record);
  std::uint64_t left_out_bytes = 0;
  if (top.reader().open(top.archive()) != qdv::TableStatus::Ready) {
    complain(top.archive().path, "damaged archive: the header could not be read again");
    return status_trouble;
  }
  qdv::Entry entry;
  while (top.reader().next(entry)) {
    std::uint32_t node = index.file_of(qdv::stored_name(*entry.record));
    if (node != no_node && index.node(node).layer != last) node = no_node;
    record_node.push_back(node);
    if (node == no_node) {
      left_out_bytes += entry.length;
    } else {
      shown[node] = entry.index;
    }
  }

  qdv::mount::EditedMount mounted;
  struct stat facts {};
  fstat(static_cast<int>(top.archive().file.handle), &facts);
  mounted.tree.start(std::move(index), std::move(shown), arguments.fold_case, facts.st_mtim);
  mounted.writable = arguments.writable;
  mounted.fold_lookups = arguments.fold_case;
  mounted.last_layer = last;
  mounted.owner = getuid();
  mounted.max_read = arguments.max_read;
  mounted.group = getgid();
  for (std::size_t layer = 0; layer < archives.size(); ++layer) {
    mounted.layer_descriptors.push_back(
        static_cast<int>(layered.walk(layer).archive().file.handle));
    mounted.layer_paths.push_back(from_root(archives[layer]));
  }

  std::string archive = from_root(archives.back());
  qdv::mount::Staging staging;
  if (arguments.writable) {
    mounted.staging = &staging;
    qdv::mount::StagingFound found = staging.open(archive, top.archive().identity);
    // Named as the archive was.
    std::string shown_directory = qdv::mount::Staging::path_for(archives.back());
    const char* directory = shown_directory.c_str();
    auto start_afresh = [&] {
      staging.remove_all();
      staging = qdv::mount::Staging{};
      return staging.open(archive, top.archive().identity) == qdv::mount::StagingFound::None;
    };
    switch (found) {
      case qdv::mount::StagingFound::None:
        break;
      case qdv::mount::StagingFound::Killed:
        if (arguments.discard) {
          if (!start_afresh()) {
            complain(directory,
                     "cannot start it afresh: " + qdv::describe_host_error(staging.error()));
            return status_trouble;
          }
        } else if (arguments.recover) {
          if (!staging.replay(mounted.tree)) {
            complain(directory, "the changes staged here do not fit the archive; mount with -o "
                                "discard to remove them");
            return status_trouble;
          }
        } else {
          complain(directory, "changes of a mount that was killed wait here: mount with -o "
                              "recover to take them in, or -o discard to remove them");
          return status_trouble;
        }
        break;
      case qdv::mount::StagingFound::Written:
        // The archive took the changes in before the mount was killed.
        if (!start_afresh()) {
          complain(directory,
                   "cannot start it afresh: " + qdv::describe_host_error(staging.error()));
          return status_trouble;
        }
        break;
      case qdv::mount::StagingFound::Replaced:
        if (!arguments.discard || !start_afresh()) {
          complain(directory, "changes staged here were made to an archive another program has "
                              "replaced since; mount with -o discard to remove them");
          return status_trouble;
        }
        break;
      case qdv::mount::StagingFound::InUse:
        complain(directory, "in use by another mount of the archive");
        return status_trouble;
      case qdv::mount::StagingFound::Failed:
        complain(directory, qdv::describe_host_error(staging.error()));
        return status_trouble;
    }
  }
  mounted.tree.count_member_bytes(last, left_out_bytes);

  // The archive the changes are written over: the last layer as mounted,
  // then the one each commit wrote.
  std::unique_ptr<qdv::ArchiveFile> committed;
  const qdv::ArchiveFile* current = &top.archive();
  auto write_changes = [&] {
    return qdv::mount::rewrite_archive(
        {&archive, current, &mounted.tree, &record_node, last, &staging});
  };
  auto say_failure = [&](const qdv::mount::RewriteResult& result) {
    complain(archives.back().c_str(), "the changes were not written (" + result.what + ": " +
                                          qdv::describe_host_error(result.error) +
                                          "); they wait in " +
                                          qdv::mount::Staging::path_for(archives.back()));
  };
  // After a commit the mount goes on over the archive it wrote, its
  // staging directory empty.
  auto take_in = [&](const qdv::mount::RewriteResult& result) {
    auto fresh = std::make_unique<qdv::ArchiveFile>();
    if (qdv::open_archive_file(archive.c_str(), *fresh).status != qdv::ArchiveOpen::Opened)
      return false;
    fresh->path = archives.back().c_str();
    for (std::uint32_t number = 0; number < mounted.tree.size(); ++number) {
      qdv::mount::EditNode* node = mounted.tree.edited(number);
      if (node == nullptr) continue;
      if (node->staged_descriptor >= 0) close(node->staged_descriptor);
      node->staged_descriptor = -1;
    }
    std::vector<std::int32_t> unstaged;
    mounted.tree.take_in_written(result.member_node, result.member_offset, last, &unstaged);
    record_node = result.member_node;
    mounted.layer_descriptors[last] = static_cast<int>(fresh->file.handle);
    committed = std::move(fresh);
    current = committed.get();
    return staging.restart(current->identity, unstaged) == 0;
  };
  std::mutex stop_lock;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::thread committer;
  auto start_committing = [&] {
    if (!arguments.writable || arguments.commit_seconds == 0) return;
    committer = std::thread([&] {
      const auto quiet_for = std::chrono::seconds(arguments.commit_seconds);
      std::unique_lock wait(stop_lock);
      std::uint64_t seen = 0;
      auto since = std::chrono::steady_clock::now();
      while (!stopping) {
        stop_signal.wait_for(wait, std::chrono::milliseconds(200));
        if (stopping) break;
        std::lock_guard hold(mounted.lock);
        auto now = std::chrono::steady_clock::now();
        if (mounted.tree.changes() != seen) {
          seen = mounted.tree.changes();
          since = now;
          continue;
        }
        // Never while a program has a file open for writing: its next
        // write would find its staging file gone.
        if (!mounted.tree.changed() || mounted.writers > 0 || now - since < quiet_for) continue;
        qdv::mount::RewriteResult result = write_changes();
        if (result.outcome != qdv::mount::RewriteOutcome::Written || !take_in(result)) {
          // Left for the unmount to write, and to say.
          break;
        }
      }
    });
  };
  auto stop_committing = [&] {
    {
      std::lock_guard hold(stop_lock);
      stopping = true;
    }
    stop_signal.notify_all();
    if (committer.joinable()) committer.join();
  };
  auto write_back = [&](int status) {
    stop_committing();
    if (!arguments.writable) return status;
    std::lock_guard hold(mounted.lock);
    if (!mounted.tree.changed()) {
      staging.remove_all();
      return status;
    }
    qdv::mount::RewriteResult result = write_changes();
    switch (result.outcome) {
      case qdv::mount::RewriteOutcome::Written:
        break;
      case qdv::mount::RewriteOutcome::WrittenBeside:
        complain(archives.back().c_str(), "replaced by another program while mounted; the "
                                          "changes were written beside it, to " +
                                              result.written_to);
        break;
      case qdv::mount::RewriteOutcome::Failed:
        say_failure(result);
        return status_trouble;
    }
    if (!result.what.empty()) {
      complain(archives.back().c_str(),
               result.what + ": " + qdv::describe_host_error(result.error));
      status = status_incomplete;
    }
    staging.remove_all();
    return status;
  };
  return mount_and_serve(options, point, arguments, qdv::mount::edited_operations(), &mounted,
                         incomplete ? status_incomplete : status_done, start_committing,
                         write_back);
}

// Several archives read-only: the index over them all, each node reading
// from its layer's archive.
int run_layered_mount(const CommandOptions& options, const std::vector<std::string>& archives,
                      const std::string& point, FuseArguments& arguments) {
  LayeredTree layered;
  if (!layered.open(archives)) return status_trouble;
  if (!check_mount_point(point)) return status_trouble;
  if (!layered.build()) return status_trouble;
  std::vector<int> descriptors;
  std::vector<std::string> paths;
  for (std::size_t layer = 0; layer < archives.size(); ++layer) {
    descriptors.push_back(static_cast<int>(layered.walk(layer).archive().file.handle));
    paths.push_back(from_root(archives[layer]));
  }
  qdv::mount::MountedArchive mounted;
  mounted.index = &layered.index();
  mounted.descriptor = descriptors.back();
  mounted.layer_descriptors = &descriptors;
  mounted.layer_paths = &paths;
  fstat(mounted.descriptor, &mounted.facts);
  mounted.owner = getuid();
  mounted.max_read = arguments.max_read;
  mounted.group = getgid();
  return mount_and_serve(
      options, point, arguments, qdv::mount::archive_operations(), &mounted,
      layered.incomplete() ? status_incomplete : status_done, [] {},
      [](int status) { return status; });
}

} // namespace

int run_mount(const CommandOptions& options) {
  // The archives in load order, then the mount point.
  std::vector<std::string> archives = {options.archive};
  archives.insert(archives.end(), options.patterns.begin(), options.patterns.end() - 1);
  const std::string& point = options.patterns.back();
  FuseArguments arguments = fuse_arguments(options);
  if (arguments.charset.empty()) arguments.charset = options.name_charset;
  if (arguments.bad_commit) {
    complain("mount: commit= takes a number of seconds");
    return status_trouble;
  }
  // The tree written back, and the layers, are of stored names as they are.
  if ((arguments.writable || archives.size() > 1) && !arguments.charset.empty()) {
    complain("mount: names= and --names are for a read-only mount of one archive");
    return status_trouble;
  }
  if (arguments.writable) return run_edited_mount(options, archives, point, arguments);
  if (archives.size() > 1) return run_layered_mount(options, archives, point, arguments);

  ArchiveWalk walk;
  if (!walk.open(options.archive)) return status_trouble;
  if (!check_mount_point(point)) return status_trouble;
  qdv::NameCharset names;
  if (!open_names_or_complain(arguments.charset, names)) return status_trouble;

  qdv::mount::TreeIndex index;
  ReportedNotes notes(walk, names.name());
  switch (index.build(walk.reader(), walk.archive().length, arguments.fold_case, notes, &names)) {
    case qdv::TableStatus::Ready:
      break;
    case qdv::TableStatus::NoMemory:
      complain(walk.archive().path, "not enough memory for the index of its members");
      return status_trouble;
    case qdv::TableStatus::DoesNotFit:
    case qdv::TableStatus::ReadFailed:
      complain(walk.archive().path,
               "damaged archive: the entry table could not be read to its end");
      return status_trouble;
  }

  qdv::mount::MountedArchive mounted;
  mounted.index = &index;
  mounted.descriptor = static_cast<int>(walk.archive().file.handle);
  fstat(mounted.descriptor, &mounted.facts);
  mounted.owner = getuid();
  mounted.max_read = arguments.max_read;
  mounted.group = getgid();
  return mount_and_serve(
      options, point, arguments, qdv::mount::archive_operations(), &mounted,
      notes.incomplete ? status_incomplete : status_done, [] {}, [](int status) { return status; });
}
