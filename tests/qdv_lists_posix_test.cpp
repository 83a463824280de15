// qdv's lists (the names of -T, the globs of --exclude-from, the manifest
// of sum -c) where only a POSIX host can give them: a device that never
// ends, a FIFO kept open, a manifest larger than the memory the tool may
// take, and sha256sum itself reading what sum writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/scratch_archive.h"
#include "support/tool_run.h"

using fixture::Archive;
namespace fs = std::filesystem;

namespace {

// sha256sum of "a", the one member's bytes.
const std::string digest_of_a = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const std::string too_long = "line too long: more than 4096 bytes";

// The archive a.qdv holding A, and A's file in `tree` for create and update.
struct Lists : fixture::ScratchArchive {
  Lists() : ScratchArchive(Archive{.members = {{.name = "A", .data = "a"}}}) {
    fs::create_directory(tree);
    fixture::write_file(tree + "/A", "a");
    archive_bytes = fixture::read_file(archive_path);
  }
  std::string tree = scratch / "tree";
  std::string archive_bytes;
  // The archive as it was, no new one, and no temporary file beside them.
  void expect_nothing_written() const {
    EXPECT_EQ(fixture::read_file(archive_path), archive_bytes);
    std::map<std::string, std::string> all = beside();
    for (const char* expected : {"a.qdv", "tree", "work", "list.txt"})
      all.erase(expected);
    EXPECT_TRUE(all.empty()) << all.begin()->first;
  }
};

// The command lines that read LIST, "LIST" standing for it.
const std::vector<std::vector<std::string>> list_readers = {
    {"create", "-C", "tree", "-T", "LIST", "new.qdv"},
    {"create", "-C", "tree", "--null", "-T", "LIST", "new.qdv"},
    {"create", "-C", "tree", "--exclude-from", "LIST", "new.qdv", "A"},
    {"update", "-C", "tree", "-T", "LIST", "ARCHIVE"},
    {"update", "-C", "tree", "--exclude-from", "LIST", "ARCHIVE", "A"},
    {"sum", "-c", "LIST", "ARCHIVE"},
};

// Whether this build has sum: a build without a SHA-256 library says so.
bool sum_built() {
  static const bool built = [] {
    fixture::ScratchArchive x({.members = {{.name = "A", .data = "a"}}});
    return x.qdv({"sum", "ARCHIVE"}).err.find("not built") == std::string::npos;
  }();
  return built;
}

// What create says after a refusal of its whole archive, new.qdv; nothing
// for the other commands.
std::string nothing_written_by(const std::vector<std::string>& words) {
  return words[0] == "create" ? "qdv: new.qdv: nothing written\n" : "";
}

std::vector<std::string> naming(std::vector<std::string> words, const std::string& list) {
  for (std::string& word : words)
    if (word == "LIST") word = list;
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string all;
  for (const std::string& word : words)
    all += (all.empty() ? "" : " ") + word;
  return all;
}

bool null_separated(const std::vector<std::string>& words) {
  return std::find(words.begin(), words.end(), "--null") != words.end();
}

// A FIFO the test writes to as the tool reads it: `head`, then `body`
// `times` over, then `tail`; then closed, or kept open (a list that never
// ends) until the run is over. `marker` is made once all is written, for
// an interrupt to follow. The writer is a process of its own, not a thread:
// the test forks the tool, and a fork of a process with a second thread
// busy in its calls can leave the child stuck before it runs the tool (it
// does under an emulator).
class FifoList {
public:
  struct Feed {
    std::string head;
    std::string body;
    std::size_t times = 0;
    std::string tail;
    bool keep_open = false;
    std::string marker;
  };
  FifoList(std::string path, Feed feed) : path_(std::move(path)), feed_(std::move(feed)) {
    made_ = mkfifo(path_.c_str(), 0600) == 0;
    int over[2];
    if (!made_ || pipe2(over, O_CLOEXEC) != 0) {
      made_ = false;
      return;
    }
    writer_ = fork();
    if (writer_ == 0) {
      close(over[1]);
      write_list(over[0]);
      _exit(0);
    }
    close(over[0]);
    run_over_ = over[1];
    made_ = writer_ > 0;
  }
  ~FifoList() { finish(); }
  bool made() const { return made_; }
  // The run is over: a FIFO kept open is closed.
  void finish() {
    if (run_over_ >= 0) close(run_over_);
    run_over_ = -1;
    if (writer_ > 0) waitpid(writer_, nullptr, 0);
    writer_ = -1;
  }

private:
  // Whether the run is over (the other end of `over` closed) within `wait`.
  static bool over_within(int over, int milliseconds) {
    pollfd end{.fd = over, .events = POLLIN, .revents = 0};
    return poll(&end, 1, milliseconds) != 0;
  }
  static bool write_all(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) return false; // the tool has gone (EPIPE)
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }
  void write_list(int over) {
    // A tool gone early makes the writes fail, not this process end.
    signal(SIGPIPE, SIG_IGN);
    // Opened once the tool opens it, never waiting on a tool that does not.
    int fd = -1;
    while (fd < 0) {
      fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && over_within(over, 1)) return;
    }
    fcntl(fd, F_SETFL, 0);
    bool writing = write_all(fd, feed_.head);
    for (std::size_t i = 0; writing && i < feed_.times; ++i)
      writing = write_all(fd, feed_.body);
    if (writing) write_all(fd, feed_.tail);
    if (!feed_.marker.empty()) fixture::write_file(feed_.marker, "");
    // A tool that never stops is let go at last, to fail the test, not hang it.
    if (feed_.keep_open) over_within(over, 60000);
    close(fd);
  }

  std::string path_;
  Feed feed_;
  bool made_ = false;
  pid_t writer_ = -1;
  int run_over_ = -1; // closed when the run is over
};

} // namespace

TEST(QdvListsPosix, AListThatNeverEndsIsRefusedAtItsFirstLine) {
  for (const std::vector<std::string>& words : list_readers) {
    if (words[0] == "sum" && !sum_built()) continue;
    // With --null, /dev/zero is endless empty names, stopped by an
    // interrupt (below); else it is one endless line.
    if (null_separated(words)) continue;
    SCOPED_TRACE(joined(words));
    for (bool from_standard_input : {false, true}) {
      SCOPED_TRACE(from_standard_input ? "standard input" : "a file");
      Lists x;
      fixture::ToolOptions tool{.address_space_limit = fixture::small_address_space};
      if (from_standard_input) tool.stdin_path = "/dev/zero";
      auto run = x.qdv(naming(words, from_standard_input ? "-" : "/dev/zero"), tool);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string("qdv: ") +
                             (from_standard_input ? "standard input" : "/dev/zero") +
                             ":1: " + too_long + "\n" + nothing_written_by(words));
      EXPECT_EQ(run.status, 2);
      x.expect_nothing_written();
    }
  }
}

TEST(QdvListsPosix, ALineLongerThanAnyNameIsRefusedByItsNumber) {
  for (const std::vector<std::string>& words : list_readers) {
    if (words[0] == "sum" && !sum_built()) continue;
    SCOPED_TRACE(joined(words));
    const char end = null_separated(words) ? '\0' : '\n';
    const bool manifest = words[0] == "sum";
    const std::string first = manifest ? digest_of_a + "  A" : "A";
    Lists x;
    fixture::write_file(x.scratch / "list.txt",
                        first + end + end + std::string(4097, 'B') + end + "A" + end);
    auto run = x.qdv(naming(words, "list.txt"));
    EXPECT_EQ(run.out, manifest ? "A: OK\n" : ""); // checked before the long line was read
    EXPECT_EQ(run.err, "qdv: list.txt:3: " + too_long + "\n" + nothing_written_by(words));
    EXPECT_EQ(run.status, 2);
    x.expect_nothing_written();
  }
  // The longest line is read, and refused for what it says.
  Lists x;
  fixture::write_file(x.scratch / "list.txt", "A\n" + std::string(4096, 'B') + "\n");
  auto run = x.qdv({"create", "-C", "tree", "-T", "list.txt", "new.qdv"});
  EXPECT_EQ(run.err, "qdv: list.txt:2: " + std::string(4096, 'B') +
                         ": refused: a stored name of 4096 bytes (at most 255 fit)\n" +
                         nothing_written_by({"create"}));
  EXPECT_EQ(run.status, 2);
}

TEST(QdvListsPosix, AListThatCannotBeReadIsAnErrorNotAnEnd) {
  for (const std::vector<std::string>& words : list_readers) {
    if (words[0] == "sum" && !sum_built()) continue;
    SCOPED_TRACE(joined(words));
    Lists x;
    // A directory opens, and fails at its first read.
    auto run = x.qdv(naming(words, "tree"));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qdv: tree:1: cannot read: Is a directory\n" + nothing_written_by(words));
    EXPECT_EQ(run.status, 2);
    x.expect_nothing_written();
  }
}

TEST(QdvListsPosix, AnInterruptStopsTheReadingOfAListThatNeverEnds) {
  for (const std::vector<std::string>& words : list_readers) {
    if (words[0] == "sum" && !sum_built()) continue;
    SCOPED_TRACE(joined(words));
    const char end = null_separated(words) ? '\0' : '\n';
    const std::string first = words[0] == "sum" ? digest_of_a + "  A" : "A";
    for (int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(signal_number);
      Lists x;
      const std::string fifo = x.scratch / "list.fifo";
      const std::string marker = x.scratch / "written";
      FifoList list(fifo, {.head = first + end + "B", .keep_open = true, .marker = marker});
      ASSERT_TRUE(list.made());
      auto run = x.qdv(naming(words, fifo),
                       {.interrupt_when_exists = marker, .interrupt_signal = signal_number});
      list.finish();
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 128 + signal_number);
      fs::remove(fifo);
      fs::remove(marker);
      x.expect_nothing_written();
    }
  }
}

TEST(QdvListsPosix, AManifestLargerThanTheToolMayTakeIsCheckedAsItIsRead) {
  if (!sum_built()) GTEST_SKIP() << "this build has no SHA-256 library";
  Lists x;
  const std::string fifo = x.scratch / "m.fifo";
  // 200 MB of lines no checksum line is, between two that are.
  const std::string line = digest_of_a + "  A\n";
  FifoList list(
      fifo, {.head = line, .body = std::string(4000, 'x') + "\n", .times = 50000, .tail = line});
  ASSERT_TRUE(list.made());
  auto run =
      x.qdv({"sum", "-c", fifo, "ARCHIVE"}, {.address_space_limit = fixture::small_address_space});
  list.finish();
  EXPECT_EQ(run.out, "A: OK\nA: OK\n");
  EXPECT_EQ(run.err, "qdv: " + fifo + ": WARNING: 50000 lines are improperly formatted\n");
  EXPECT_EQ(run.status, 0);
}

TEST(QdvListsPosix, Sha256sumChecksTheTreeByWhatSumWrites) {
  if (std::system("command -v sha256sum >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no sha256sum on this host";
  }
  fixture::ScratchArchive x(Archive{.members = {{.name = "LINE\nBREAK", .data = "1"},
                                                {.name = "ENDS IN CR\r", .data = "2"},
                                                {.name = "DIR\\TAB\tIN", .data = "3"},
                                                {.name = "plain", .data = "4"}}});
  if (x.qdv({"sum", "ARCHIVE"}).err.find("not built") != std::string::npos) {
    GTEST_SKIP() << "this build has no SHA-256 library";
  }
  ASSERT_EQ(x.qdv({"extract", "-C", "work", "ARCHIVE"}).status, 0);
  ASSERT_EQ(x.qdv({"sum", "ARCHIVE"}, {.stdout_path = x.scratch / "lf.sha256"}).status, 0);
  std::string manifest = fixture::read_file(x.scratch / "lf.sha256");
  std::string crlf;
  for (char c : manifest)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  fixture::write_file(x.scratch / "crlf.sha256", crlf);
  for (const char* file : {"lf.sha256", "crlf.sha256"}) {
    SCOPED_TRACE(file);
    // --strict: a line it cannot read fails the check.
    std::string command =
        "cd '" + x.work + "' && sha256sum --strict -c ../" + file + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    auto checked = x.qdv({"sum", "-c", file, "ARCHIVE"});
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);
  }
}
