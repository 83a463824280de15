#include <cstdio>

#include "archive/entry_table.h"
#include "cli/command_line.h"
#include "cli/usage.h"

int run_command_line(int argc, const char* const* argv) {
  platform::prepare_process();
  const char* display_name = program_display_name(argc > 0 ? argv[0] : nullptr);
  if (argc < 2) {
    print_usage(display_name);
    std::fflush(stdout);
    return run_stopped;
  }

  // The archive is opened before any option is looked at.
  ArchiveFile archive;
  if (!open_archive(argv[1], archive)) {
    std::printf("Cannot read %s\n", argv[1]);
    std::fflush(stdout);
    return run_stopped;
  }

  RunState state;
  state.mode = parse_run_mode(argc, argv);
  if (argc == 4) prepare_pattern(state, argv[3]);

  int outcome = walk_entry_table(state, archive);
  // A listing nobody received is work not done.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (outcome == run_complete) outcome = run_incomplete;
  }
  platform::close_file(archive.file);
  return outcome;
}
