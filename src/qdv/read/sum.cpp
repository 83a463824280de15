// qdv sum: the SHA-256 of each member in sha256sum's format, named by its
// path in the extracted tree, so that sha256sum -c checks the tree; with -c,
// the members checked against such a manifest.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/list_lines.h"
#include "frontend/status.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/member_reader.h"
#include "qdv/name_index.h"
#include "qdv/output_name.h"
#include "read/manifest_line.h"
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

// A line of the manifest or of its check: `before`, the name, `after`. A
// name that would break the line goes in escaped, the line marked with a
// backslash, as sha256sum writes and reads it.
void print_line(qdv::OutputBuffer& out, const std::string& before, const std::string& name,
                const char* after) {
  if (!needs_manifest_escape(name)) {
    out.write(before.data(), before.size());
    out.name(name.data(), name.size());
  } else {
    std::string escaped = manifest_escaped(name);
    out.write("\\", 1);
    out.write(before.data(), before.size());
    out.name(escaped.data(), escaped.size());
  }
  out.line(after, std::strlen(after));
}

int print_sums(const CommandOptions& options, ArchiveWalk& walk, const qdv::NameCharset& charset) {
  qdv::NameIndex names;
  qdv::Entry entry;
  while (walk.next(entry)) {
    if (!index_name_or_complain(walk, names, entry)) return status_trouble;
  }
  if (walk.reader().status() == qdv::TableStatus::ReadFailed) return walk.finish(status_done);
  // Every member indexed by its stored name above, so that the one a name
  // means is known; those selected come with their names converted.
  ArchiveWalk selected(options.patterns, nullptr, &charset);
  if (!selected.exclude_all(options.exclude, options.exclude_from)) return status_trouble;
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
    print_line(out, digest + "  ", path, "");
  }
  bool delivered = flush_or_complain(out);
  selected.stop_if_interrupted();
  return selected.finish(delivered ? status : status_incomplete);
}

int check_sums(const CommandOptions& options, ArchiveWalk& walk) {
  ListLines manifest(options.manifest);
  if (!manifest.open()) return status_trouble;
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
  std::uint64_t checked = 0;
  std::uint64_t malformed = 0;
  std::uint64_t failed = 0;
  std::uint64_t unread = 0;
  bool first = true;
  bool crlf_ends = false;
  ManifestLine line;
  // Each line checked as it is read: a manifest may be larger than memory.
  for (std::string text; manifest.next(text);) {
    if (first) crlf_ends = !text.empty() && text.back() == '\r';
    first = false;
    ManifestRead read = read_manifest_line(text, crlf_ends, line);
    if (read != ManifestRead::Line) {
      if (read == ManifestRead::Malformed) ++malformed;
      continue;
    }
    ++checked;
    const char* result = nullptr;
    std::uint32_t found = names.find(line.name);
    std::string digest;
    if (found == qdv::NameIndex::none) {
      complain(walk.archive().path, reinterpret_cast<const unsigned char*>(line.name.data()),
               line.name.size(), "no such member");
      result = ": FAILED open or read";
      ++unread;
    } else {
      Hashed hashed = hash_member(walk.archive(), places[found], sha, buffer.get(), ahead, digest);
      if (said_why(hashed, walk.archive().path, line.name)) {
        result = ": FAILED open or read";
        ++unread;
      } else if (digest == line.digest) {
        result = ": OK";
      } else {
        result = ": FAILED";
        ++failed;
      }
    }
    print_line(out, "", line.name, result);
  }
  bool delivered = flush_or_complain(out);
  walk.stop_if_interrupted();
  if (!manifest.ended()) return status_trouble;
  auto warn = [&](std::uint64_t count, const char* one, const char* many) {
    if (count > 0) {
      complain(options.manifest.c_str(),
               "WARNING: " + std::to_string(count) + (count == 1 ? one : many));
    }
  };
  warn(malformed, " line is improperly formatted", " lines are improperly formatted");
  warn(unread, " listed member could not be read", " listed members could not be read");
  warn(failed, " computed checksum did NOT match", " computed checksums did NOT match");
  if (checked == 0) {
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
  bool excludes = !options.exclude.empty() || !options.exclude_from.empty();
  if (!options.manifest.empty() && (!options.patterns.empty() || excludes)) {
    complain("sum: -c checks the members its MANIFEST names; give no PATTERN or --exclude with it");
    return status_trouble;
  }
  qdv::NameCharset charset;
  if (!open_names_or_complain(options.name_charset, charset)) return status_trouble;
  // A manifest names the members by their tree paths, converted with --names.
  ArchiveWalk walk({}, nullptr, options.manifest.empty() ? nullptr : &charset);
  if (!walk.open(options.archive)) return status_trouble;
  return options.manifest.empty() ? print_sums(options, walk, charset) : check_sums(options, walk);
}
