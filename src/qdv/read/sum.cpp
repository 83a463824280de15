// qdv sum: the SHA-256 of each member in sha256sum's format, named by its
// path in the extracted tree, so that sha256sum -c checks the tree; with -c,
// the members checked against such a manifest.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "platform/host.h"
#include "qdv/member_reader.h"
#include "qdv/name_index.h"
#include "qdv/output_name.h"
#include "read/sha256.h"

namespace {

namespace platform = qdv::platform;

constexpr std::size_t piece = 1 << 20;

struct Place {
  std::uint32_t offset;
  std::uint32_t length;
  std::uint64_t available;
};

enum class Hashed { Done, Short, Failed };

// The member's digest into `digest`.
Hashed hash_member(const qdv::ArchiveFile& archive, const Place& place, Sha256& sha, char* buffer,
                   qdv::ReadAhead& ahead, std::string& digest) {
  if (place.available < place.length) return Hashed::Short;
  if (!sha.start()) return Hashed::Failed;
  qdv::MemberReader reader(archive.file, place.offset, place.length, &ahead);
  for (std::size_t got; (got = reader.read(buffer, piece)) > 0;) {
    if (!sha.add(buffer, got)) return Hashed::Failed;
  }
  if (reader.failed()) return Hashed::Short;
  digest = sha.finish();
  return digest.empty() ? Hashed::Failed : Hashed::Done;
}

bool said_why(Hashed hashed, const char* archive, const std::string& name) {
  if (hashed == Hashed::Done) return false;
  complain(archive, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
           hashed == Hashed::Short ? "damaged member: runs past the end of the file"
                                   : "the SHA-256 library failed");
  return true;
}

int print_sums(const CommandOptions& options, ArchiveWalk& walk) {
  qdv::NameIndex names;
  qdv::Entry entry;
  while (walk.next(entry)) {
    if (!index_name_or_complain(walk, names, entry)) return status_trouble;
  }
  if (walk.reader().status() == qdv::TableStatus::ReadFailed) return walk.finish(status_done);
  ArchiveWalk selected(options.patterns);
  if (!selected.open(options.archive)) return status_trouble;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  Sha256 sha;
  std::unique_ptr<char[]> buffer(new char[piece]);
  qdv::ReadAhead ahead;
  int status = status_done;
  while (!out.failed() && selected.next(entry)) {
    if (!names.is_meant(entry.index)) continue; // another stands in its place
    std::string path =
        qdv::tree_path({reinterpret_cast<const char*>(entry.name), entry.name_length});
    std::string digest;
    Hashed hashed = hash_member(selected.archive(), {entry.offset, entry.length, entry.available},
                                sha, buffer.get(), ahead, digest);
    if (said_why(hashed, selected.archive().path, path)) {
      status = status_incomplete;
      continue;
    }
    digest += "  ";
    out.write(digest.data(), digest.size());
    out.name_line(path.data(), path.size());
  }
  bool delivered = flush_or_complain(out);
  selected.stop_if_interrupted();
  return selected.finish(delivered ? status : status_incomplete);
}

struct ManifestLine {
  std::string digest;
  std::string name;
};

// sha256sum's lines: 64 hexadecimal digits, a space, a space or a star, the
// name. The others are counted.
bool read_manifest(const std::string& path, std::vector<ManifestLine>& lines,
                   std::uint64_t& malformed) {
  qdv::File in = platform::standard_input();
  if (int error = path == "-" ? 0 : platform::open_sequential(path.c_str(), &in)) {
    complain(path.c_str(), qdv::describe_host_error(error));
    return false;
  }
  std::string all;
  char buffer[16 * 1024];
  for (std::int64_t got; (got = platform::read_next(in, buffer, sizeof buffer)) > 0;)
    all.append(buffer, static_cast<std::size_t>(got));
  if (path != "-") platform::close_file(in);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    bool hex = line.size() > 66 && std::all_of(line.begin(), line.begin() + 64, [](char c) {
                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
               });
    if (!hex || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
      ++malformed;
      continue;
    }
    std::string digest = line.substr(0, 64);
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c; });
    lines.push_back({digest, line.substr(66)});
  }
  return true;
}

int check_sums(const CommandOptions& options, ArchiveWalk& walk) {
  std::vector<ManifestLine> lines;
  std::uint64_t malformed = 0;
  if (!read_manifest(options.manifest, lines, malformed)) return status_trouble;
  qdv::NameIndex names;
  std::vector<Place> places;
  qdv::Entry entry;
  while (walk.next(entry)) {
    if (!index_name_or_complain(walk, names, entry)) return status_trouble;
    places.push_back({entry.offset, entry.length, entry.available});
  }
  if (walk.reader().status() == qdv::TableStatus::ReadFailed) return walk.finish(status_done);

  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  Sha256 sha;
  std::unique_ptr<char[]> buffer(new char[piece]);
  qdv::ReadAhead ahead;
  std::uint64_t failed = 0;
  std::uint64_t unread = 0;
  for (const ManifestLine& line : lines) {
    walk.stop_if_interrupted();
    std::string result;
    std::uint32_t found = names.find(line.name);
    std::string digest;
    if (found == qdv::NameIndex::none) {
      complain(walk.archive().path, reinterpret_cast<const unsigned char*>(line.name.data()),
               line.name.size(), "no such member");
      result = ": FAILED open or read\n";
      ++unread;
    } else {
      Hashed hashed = hash_member(walk.archive(), places[found], sha, buffer.get(), ahead, digest);
      if (said_why(hashed, walk.archive().path, line.name)) {
        result = ": FAILED open or read\n";
        ++unread;
      } else if (digest == line.digest) {
        result = ": OK\n";
      } else {
        result = ": FAILED\n";
        ++failed;
      }
    }
    out.name(line.name.data(), line.name.size());
    out.write(result.data(), result.size());
  }
  bool delivered = flush_or_complain(out);
  auto warn = [&](std::uint64_t count, const char* one, const char* many) {
    if (count > 0) {
      complain(options.manifest.c_str(),
               "WARNING: " + std::to_string(count) + (count == 1 ? one : many));
    }
  };
  warn(malformed, " line is improperly formatted", " lines are improperly formatted");
  warn(unread, " listed member could not be read", " listed members could not be read");
  warn(failed, " computed checksum did NOT match", " computed checksums did NOT match");
  if (lines.empty()) {
    complain(options.manifest.c_str(), "no properly formatted checksum lines found");
    return status_incomplete;
  }
  return delivered && failed == 0 && unread == 0 ? status_done : status_incomplete;
}

} // namespace

int run_sum(const CommandOptions& options) {
  if (!sha256_available) {
    complain("sum: not built: this build found no SHA-256 library");
    return status_trouble;
  }
  if (!options.manifest.empty() && !options.patterns.empty()) {
    complain("sum: -c checks the members its MANIFEST names; give no PATTERN with it");
    return status_trouble;
  }
  ArchiveWalk walk;
  if (!walk.open(options.archive)) return status_trouble;
  return options.manifest.empty() ? print_sums(options, walk) : check_sums(options, walk);
}
