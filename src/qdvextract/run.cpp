#include "platform/host.h"
#include "qdvextract/command_line.h"
#include "qdvextract/messages.h"
#include "qdvextract/walk.h"

int run_command_line(int argc, const char* const* argv) {
  qdv::platform::prepare_process();
  Messages messages;
  const char* display_name = program_display_name(argc > 0 ? argv[0] : nullptr);
  // `/?` alone is the usage on Windows, as every program there takes it.
  if (argc < 2 || (argc == 2 && qdv::platform::asks_for_help(argv[1]))) {
    messages.usage(display_name);
    messages.flush();
    return run_stopped;
  }

  // The archive is opened before any option is looked at.
  qdv::ArchiveFile archive;
  if (!open_archive(argv[1], archive)) {
    messages.cannot_read(argv[1]);
    messages.flush();
    return run_stopped;
  }

  RunState state;
  state.mode = parse_run_mode(argc, argv);
  if (argc == 4) prepare_pattern(state, argv[3]);

  // Output redirected into a file is as safe from extraction as the archive.
  qdv::ProtectedFiles keep = qdv::protect_archive_and_output(archive);

  int outcome = walk_entry_table(state, archive, keep, messages);
  // A listing nobody received is work not done.
  if (!messages.flush() && outcome == run_complete) outcome = run_incomplete;
  qdv::close_archive_file(archive);
  if (outcome == run_interrupted) qdv::platform::end_as_interrupted();
  return outcome;
}
