// qdv mount: checks the archive and the mount point, builds the tree index
// (saying what is left out, as extract would), mounts, and by default
// returns once the mount serves, leaving a process in the background to
// serve it until it is unmounted.
#define FUSE_USE_VERSION 312
#include "mount_command.h"

#include <fuse_lowlevel.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_walk.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "frontend/verdict_words.h"
#include "mount/file_system.h"
#include "mount/tree_index.h"
#include "name_option.h"
#include "platform/host.h"

extern const bool mount_available = true;

namespace {

using qdv::mount::LeftOut;

// Says on standard error what extract would say of the same members.
class ReportedNotes : public qdv::mount::IndexNotes {
public:
  ReportedNotes(ArchiveWalk& walk, std::string charset)
      : walk_(walk), archive_(walk.archive().path), charset_(std::move(charset)) {}

  // An interrupt while the index is built ends the command, with no mount.
  void block_read() override { walk_.stop_if_interrupted(); }

  void left_out(const qdv::Entry& entry, LeftOut why, qdv::TreeVerdict verdict,
                std::size_t level_bytes) override {
    std::string reason;
    switch (why) {
      case LeftOut::UnsafeName:
        reason = refused_name_words(verdict);
        break;
      case LeftOut::NotADirectory: {
        std::string_view levels(reinterpret_cast<const char*>(entry.name), level_bytes);
        reason = not_a_directory_words(qdv::tree_path(levels));
        break;
      }
      case LeftOut::NotPlainFile:
        reason = not_plain_file_words;
        break;
      case LeftOut::NameTooLong:
        reason = cannot_write_words(ENAMETOOLONG);
        break;
      case LeftOut::NotInCharset:
        // As extract says it, and a warning as there.
        warn(archive_, entry.name, entry.name_length, "not a " + charset_ + " name; left out");
        incomplete = true;
        return;
    }
    complain(archive_, entry.name, entry.name_length, reason);
    incomplete = true;
  }

  void damaged(const qdv::Entry& entry) override {
    complain(archive_, entry.name, entry.name_length,
             damaged_member_words(entry.available, entry.length));
    incomplete = true;
  }

  bool incomplete = false;

private:
  ArchiveWalk& walk_;
  const char* archive_;
  std::string charset_;
};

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
  std::string charset; // names=CHARSET, as --names
};

FuseArguments fuse_arguments(const CommandOptions& options) {
  FuseArguments arguments;
  arguments.options = "ro,default_permissions,subtype=qdv,fsname=" + escaped(options.archive);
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
      } else if (!option.empty()) {
        arguments.options += "," + option;
      }
      start = end + 1;
    }
  }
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

} // namespace

int run_mount(const CommandOptions& options) {
  ArchiveWalk walk;
  if (!walk.open(options.archive)) return status_trouble;
  if (!check_mount_point(options.patterns[0])) return status_trouble;
  FuseArguments arguments = fuse_arguments(options);
  if (arguments.charset.empty()) arguments.charset = options.name_charset;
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
  mounted.group = getgid();

  std::string program = "qdv";
  std::string dash_o = "-o";
  char* words[] = {program.data(), dash_o.data(), arguments.options.data()};
  fuse_args fuse_words = FUSE_ARGS_INIT(3, words);
  fuse_session* session = fuse_session_new(&fuse_words, &qdv::mount::archive_operations(),
                                           sizeof(fuse_lowlevel_ops), &mounted);
  fuse_opt_free_args(&fuse_words);
  if (session == nullptr) {
    complain(options.patterns[0].c_str(), "cannot mount: libfuse refused the options");
    return status_trouble;
  }
  if (fuse_session_mount(session, options.patterns[0].c_str()) != 0) {
    complain(options.patterns[0].c_str(), "cannot mount (see libfuse's message above)");
    fuse_session_destroy(session);
    return status_trouble;
  }
  // One that arrived since the index was built takes the mount down again
  // before anyone is told it serves.
  if (qdv::platform::interrupt_requested()) {
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    walk.stop_if_interrupted();
  }
  int status = notes.incomplete ? status_incomplete : status_done;
  if (!options.foreground) go_to_background(session, status);
  return finish(session, serve(session), status);
}
