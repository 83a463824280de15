/*
 * Drives the tool through run_tool along the two paths that end before an archive is listed or
 * extracted: no arguments at all, and a first argument that cannot be opened. Both expect the
 * whole message on standard output, nothing on standard error and status 255. The comparisons are
 * exact, so a changed space or line break in the tool's text fails them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/archive_builder.h"
#include "support/tool_run.h"

using fixture::run_tool;

static std::string usage_for(const std::string& name) {
  return "\nVellmoor Game Data Extractor v1.0\n"
         "Written by the qdvextract developers\n"
         "Archive format notes by the game's modding community\n\n"
         "Usage:\n\n" +
         name +
         " filename [-all | -n NAME | -e EXTENSION]\n\n"
         "       filename must be one of Vellmoor *.QDV files\n\n"
         "       " +
         name +
         " filename without options will show a list of\n"
         "       all files in QDV\n\n"
         "       Use " +
         name +
         " filename > filename.txt to save filelist\n\n"
         "       -all will extract all files\n"
         "       -n will extract every files with NAME*.*\n"
         "       -e will extract every files with *.EXTENSION\n";
}

TEST(Usage, NoArchiveNamedPrintsUsageWithTheDisplayName) {
  // The display name is what follows the last slash or backslash, with case and extension kept:
  // C:\games\QDVEXT.EXE becomes QDVEXT.EXE.
  const std::pair<std::string, std::string> cases[] = {
      {"qdvextract", "qdvextract"},
      {"C:\\games\\QDVEXT.EXE", "QDVEXT.EXE"},
      {"./build/dev/qdvextract", "qdvextract"},
  };
  for (const auto& [invocation, display] : cases) {
    SCOPED_TRACE(invocation);
    auto run = run_tool({}, {.invocation_name = invocation});
    EXPECT_EQ(run.out, fixture::as_printed(usage_for(display)));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 255);
  }
}

TEST(Usage, ArchiveThatCannotBeOpenedIsReportedAsTyped) {
  fixture::ScratchDirectory scratch;
  // A directory exists under this name, so a bare existence check would not produce the expected
  // error.
  std::filesystem::create_directory(scratch / "folder.qdv");
  const std::vector<std::string> cases[] = {
      {"missing.qdv"},
      {"folder.qdv"},
      {"-all", "missing.qdv"},         // options come after the archive's path
      {"missing.qdv", "-x", "y", "z"}, // a bad option is never what is reported
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    auto run = run_tool(arguments, {.directory = scratch.path()});
    // Only the first argument is named, even when it looks like an option: -all followed by
    // missing.qdv gives "Cannot read -all".
    EXPECT_EQ(run.out, fixture::lines({"Cannot read " + arguments[0]}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 255);
  }
}
