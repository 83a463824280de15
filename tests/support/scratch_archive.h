#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/tool_run.h"

namespace fixture {

// A scratch directory holding an archive beside `work`, the directory the tool
// runs in, so that anything written outside `work` shows.
struct ScratchArchive {
  ScratchDirectory scratch;
  std::string work = scratch / "work";
  std::string archive_path = scratch / "a.qdv";

  explicit ScratchArchive(const Archive& archive) : ScratchArchive(build_archive(archive)) {}
  explicit ScratchArchive(const std::string& bytes) {
    std::filesystem::create_directory(work);
    write_file(archive_path, bytes);
  }

  ToolRun run(std::vector<std::string> options, ToolOptions tool = {}) const {
    options.insert(options.begin(), archive_path);
    tool.directory = work;
    return run_tool(options, tool);
  }
  std::map<std::string, std::string> files() const { return directory_contents(work); }
  std::map<std::string, std::string> beside() const { return directory_contents(scratch.path()); }
};

} // namespace fixture
