#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace fixture {

// The one scratch fixture of the end-to-end tests: a fresh directory holding
// the archive `a.qdv` beside `work`, the directory extraction runs in, so
// that anything written outside `work` shows.
struct ScratchArchive {
  ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::string archive_path = scratch / "a.qdv";

  explicit ScratchArchive(const Archive& archive) : ScratchArchive(build_archive(archive)) {}
  explicit ScratchArchive(const std::string& bytes) {
    std::filesystem::create_directory(work);
    write_file(archive_path, bytes);
  }

  // qdvextract in `work`, the archive named by its full path first.
  ToolRun run(std::vector<std::string> options, ToolOptions tool = {}) const {
    options.insert(options.begin(), archive_path);
    tool.directory = work;
    return run_tool(options, tool);
  }
  // qdvextract beside the archive, which it knows as "a.qdv".
  ToolRun run_beside(std::vector<std::string> options, ToolOptions tool = {}) const {
    options.insert(options.begin(), "a.qdv");
    tool.directory = scratch.path();
    return run_tool(options, tool);
  }
  // qdv beside the archive; the word "ARCHIVE" stands for "a.qdv".
  ToolRun qdv(std::vector<std::string> words, ToolOptions tool = {}) const {
    for (std::string& word : words)
      if (word == "ARCHIVE") word = "a.qdv";
    tool.program = qdv_program;
    tool.directory = scratch.path();
    return run_tool(words, tool);
  }

  std::map<std::string, std::string> files() const { return directory_contents(work); }
  std::map<std::string, std::string> beside() const { return directory_contents(scratch.path()); }
};

} // namespace fixture
