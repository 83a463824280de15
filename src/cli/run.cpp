#include <cstring>

#include "archive/entry_table.h"
#include "cli/command_line.h"
#include "cli/usage.h"

int run_command_line(int argc, const char* const* argv) {
  platform::prepare_process();
  OutputBuffer out = OutputBuffer::for_standard_output();
  const char* display_name = program_display_name(argc > 0 ? argv[0] : nullptr);
  if (argc < 2) {
    print_usage(out, display_name);
    out.flush();
    return run_stopped;
  }

  // The archive is opened before any option is looked at.
  ArchiveFile archive;
  if (!open_archive(argv[1], archive)) {
    out.line("Cannot read ", argv[1], std::strlen(argv[1]));
    out.flush();
    return run_stopped;
  }

  RunState state;
  state.mode = parse_run_mode(argc, argv);
  if (argc == 4) prepare_pattern(state, argv[3]);

  // Output redirected into a file is as safe from extraction as the archive.
  platform::ProtectedFiles keep;
  keep.archive = archive.identity;
  keep.has_output = platform::plain_file_identity(platform::standard_output(), &keep.output);

  int outcome = walk_entry_table(state, archive, keep, out);
  // A listing nobody received is work not done.
  if (!out.flush() && outcome == run_complete) outcome = run_incomplete;
  platform::close_file(archive.file);
  if (outcome == run_interrupted) platform::end_as_interrupted();
  return outcome;
}
