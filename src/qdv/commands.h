#pragma once

// What the words of a qdv command ask for. Every option has one meaning
// and one field, whichever command takes it; a command reads the fields of
// the options its table lists.

#include <cstdint>
#include <string>
#include <vector>

// A PATH, or a LIST of stored names ("-" for standard input).
struct CreateInput {
  bool is_list = false;
  std::string name;
};

struct CommandOptions {
  std::string archive;
  // The operands after ARCHIVE: patterns, cat's names, diff's OTHER or
  // mount's MOUNTPOINT.
  std::vector<std::string> patterns;
  // The PATHs (the operands after ARCHIVE) and LISTs of create and update,
  // in the order of the command line.
  std::vector<CreateInput> inputs;
  std::string name_charset; // --names: the stored names' character set, or none
  std::string directory = ".";
  bool directory_given = false; // -C was given
  bool null_separated = false;  // names end in NUL bytes: list's output, LIST entries
  bool long_format = false;
  bool json = false;
  bool quiet = false;
  bool flat = false;
  bool keep_old_files = false;
  bool skip_old_files = false;   // existing files kept, and nothing said
  bool keep_newer_files = false; // files as new as the archive kept
  unsigned strip_components = 0; // leading levels of a stored name left off
  bool verbose = false;
  bool dry_run = false;      // say what an edit would do, and write nothing
  bool rename = false;       // update: a replaced member takes the file's name as given
  bool add_only = false;     // update: refuse a file whose name a member has
  bool replace_only = false; // update: refuse a file whose name no member has
  bool no_progress = false;
  unsigned jobs = 0;                      // workers; 0: as many as the CPUs, within a cap
  std::string like;                       // the archive whose uninterpreted bytes are taken
  std::vector<std::string> exclude;       // globs of stored names left out
  std::vector<std::string> exclude_from;  // files of such globs, one a line
  bool wait = true;                       // for another edit of the archive to finish
  std::string manifest;                   // sum -c
  bool status_only = false;               // sum -c --status: the exit status says all
  std::string sort;                       // list --sort: name, size or offset; empty for none
  bool human = false;                     // -h: sizes as ls -lh shows them
  bool tree = false;                      // list --tree
  bool header = false;                    // list --json --header
  std::uint32_t depth = 0xFFFFFFFFu;      // du -d: the deepest directory shown
  bool stat = false;                      // diff --stat
  bool layered = false;                   // extract and list: more archives after ARCHIVE
  bool foreground = false;                // mount -f
  std::vector<std::string> mount_options; // mount -o words, each a comma-separated list
};

// Each returns the exit status.
int run_list(const CommandOptions& options);
int run_cat(const CommandOptions& options);
int run_check(const CommandOptions& options);
int run_extract(const CommandOptions& options);
int run_create(const CommandOptions& options);
int run_update(const CommandOptions& options);
int run_delete(const CommandOptions& options);
int run_diff(const CommandOptions& options);
int run_sum(const CommandOptions& options);
// Whether this build has sum (it found a SHA-256 library); without, the
// command says so.
extern const bool sum_available;
int run_du(const CommandOptions& options);
int run_info(const CommandOptions& options);
// Once the mount serves (or, in the foreground, once it is unmounted); 2
// before, when it cannot be made.
int run_mount(const CommandOptions& options);
