/*
 * Turns the argument vector into what a run needs: the name to show, the mode, the folded pattern
 * and the opened archive.
 */
#include "qdvextract/command_line.h"

#include <cstring>

#include "qdv/ascii_case.h"

const char* program_display_name(const char* invocation_name) {
  if (invocation_name == nullptr) return "qdvextract";
  const char* display = invocation_name;
  for (const char* c = invocation_name; *c != '\0'; ++c) {
    // Moves the start past each separator, so a/b\tool gives tool and a name ending in a separator
    // gives an empty string.
    if (*c == '\\' || *c == '/') display = c + 1;
  }
  return display;
}

RunMode parse_run_mode(int argc, const char* const* argv) {
  // The count is tested first, so argv[2] is read only when it exists.
  if (argc == 3 && std::strcmp(argv[2], "-all") == 0) return RunMode::ExtractAll;
  if (argc == 4 && std::strcmp(argv[2], "-n") == 0) return RunMode::ExtractByPrefix;
  if (argc == 4 && std::strcmp(argv[2], "-e") == 0) return RunMode::ExtractBySuffix;
  return RunMode::List;
}

void prepare_pattern(RunState& state, const char* argument) {
  state.pattern = qdv::fold_ascii_case(argument);
  state.pattern_length = static_cast<std::int32_t>(state.pattern.size());
}

bool open_archive(const char* path, qdv::ArchiveFile& archive) {
  return qdv::open_archive_file(path, archive).status == qdv::ArchiveOpen::Opened;
}
