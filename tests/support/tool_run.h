#pragma once

// Runs the built qdvextract binary as a child process, the way a person would,
// and collects what it printed on each stream and its exit status.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct ToolRun {
  int status = -1;  // the exit status, or 128 + signal when one ended it
  std::string out;
  std::string err;
};

struct ToolOptions {
  std::string directory = ".";                 // the child's current directory
  std::optional<std::string> invocation_name;  // argument 0, when not the binary's path
  std::optional<long> file_size_limit;         // RLIMIT_FSIZE, with SIGXFSZ ignored
  std::optional<long> address_space_limit;     // RLIMIT_AS
  std::optional<std::string> stdout_path;      // e.g. /dev/full, instead of a pipe
};

ToolRun run_tool(const std::vector<std::string>& arguments, const ToolOptions& options = {});

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The entries directly in `directory`: name to contents for plain files,
// "<dir>", "<link>", "<fifo>" or "<other>" for the rest.
std::map<std::string, std::string> directory_contents(const std::string& directory);

// Each line followed by a newline, as the tool prints them.
std::string lines(const std::vector<std::string>& each);

}  // namespace fixture
