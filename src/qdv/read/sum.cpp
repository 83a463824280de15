// qdv sum: the SHA-256 of each member in sha256sum's format, named by its
// path in the extracted tree, so that sha256sum -c checks the tree; with -c,
// the members checked against such a manifest.
#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/list_lines.h"
#include "frontend/status.h"
#include "frontend/worker_count.h"
#include "json_name.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/name_index.h"
#include "qdv/output_name.h"
#include "read/hash_workers.h"
#include "read/manifest_line.h"
#include "read/sha256.h"

extern const bool sum_available = sha256_available;

namespace {

namespace platform = qdv::platform;

struct Place {
  std::uint32_t offset;
  std::uint32_t length;
  std::uint64_t available;
};

bool said_why(Hashed hashed, const char* archive, const std::string& name) {
  if (hashed == Hashed::Done) return false;
  complain(archive, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
           hashed == Hashed::Short ? "damaged member: runs past the end of the file"
                                   : "the SHA-256 library failed");
  return true;
}

// A line of the manifest or of its check: `digest` and `gap`, the name,
// `after`. A name that would break the line goes in escaped, the line
// marked with a backslash, as sha256sum writes and reads it.
void print_line(qdv::OutputBuffer& out, std::string_view digest, const char* gap,
                const std::string& name, const char* after) {
  bool escape = needs_manifest_escape(name);
  if (escape) out.write("\\", 1);
  out.write(digest.data(), digest.size());
  out.write(gap, std::strlen(gap));
  if (!escape) {
    out.name(name.data(), name.size());
  } else {
    std::string escaped = manifest_escaped(name);
    out.name(escaped.data(), escaped.size());
  }
  out.line(after, std::strlen(after));
}

// The same as one JSON object: the name lossless, and `key` with its value.
void print_json_line(qdv::OutputBuffer& out, const std::string& name, const char* key,
                     const std::string& value) {
  std::string line = "{";
  append_json_name(line, reinterpret_cast<const unsigned char*>(name.data()), name.size());
  line += std::string(",\"") + key + "\":\"" + value + "\"}\n";
  out.write(line.data(), line.size());
}

int print_sums(const CommandOptions& options, ArchiveWalk& walk, const qdv::NameCharset& charset) {
  qdv::NameIndex names;
  // Every member indexed by its stored name, so that the one a name means
  // is known; the members a later one of their name replaced, by place.
  std::vector<bool> replaced;
  bool indexed = index_table(walk, names, [&](const qdv::Entry&, std::uint32_t earlier) {
    try {
      replaced.push_back(false);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (earlier != qdv::NameIndex::none) replaced[earlier] = true;
    return true;
  });
  if (!indexed) {
    complain(walk.archive().path, "not enough memory for the index of its members");
    return status_trouble;
  }
  qdv::Entry entry;
  if (walk.reader().status() == qdv::TableStatus::ReadFailed) return walk.finish(status_done);
  // The lines printed so far are handed on when an interrupt ends the run.
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  // Those selected come with their names converted.
  ArchiveWalk selected(options.patterns, &out, &charset);
  if (!selected.exclude_all(options.exclude, options.exclude_from)) return status_trouble;
  if (!selected.open(options.archive)) return status_trouble;
  int status = status_done;
  HashWorkers workers(selected.archive(), workers_for(options.jobs));
  // A converted name is held until its digest comes back; a stored one is
  // the index's.
  const bool converts = selected.converts_names();
  std::deque<std::string> converted;
  std::string path;
  workers.done = [&](const HashResult& result) {
    if (converts) {
      path = std::move(converted.front());
      converted.pop_front();
    } else {
      path = qdv::tree_path(names.name(result.index));
    }
    if (said_why(result.hashed, selected.archive().path, path)) {
      status = status_incomplete;
      return;
    }
    std::string_view digest(result.digest, sizeof result.digest);
    if (options.json) {
      print_json_line(out, path, "sha256", std::string(digest));
    } else {
      print_line(out, digest, "  ", path, "");
    }
  };
  workers.wait = [&] { selected.stop_if_interrupted(); };
  selected.before_interrupt([&] { workers.stop(); });
  while (!out.failed() && selected.next(entry)) {
    if (replaced[entry.index]) continue; // another stands in its place
    if (converts) {
      converted.push_back(
          qdv::tree_path({reinterpret_cast<const char*>(entry.name), entry.name_length}));
    }
    workers.add({entry.index, entry.offset, entry.length, entry.available});
  }
  workers.finish();
  workers.stop();
  // An interrupt ends the run as such, not as output that failed.
  selected.stop_if_interrupted();
  bool delivered = flush_or_complain(out);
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
  MemberHasher hasher;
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
    if (found == qdv::NameIndex::none) {
      complain(walk.archive().path, reinterpret_cast<const unsigned char*>(line.name.data()),
               line.name.size(), "no such member");
      result = ": FAILED open or read";
      ++unread;
    } else {
      const Place& place = places[found];
      HashResult hashed;
      hasher.hash(walk.archive(), {found, place.offset, place.length, place.available}, hashed);
      if (said_why(hashed.hashed, walk.archive().path, line.name)) {
        result = ": FAILED open or read";
        ++unread;
      } else if (std::string_view(hashed.digest, sizeof hashed.digest) == line.digest) {
        result = ": OK";
      } else {
        result = ": FAILED";
        ++failed;
      }
    }
    // As sha256sum has them: --quiet leaves out the members that are OK,
    // --status every line.
    bool ok = std::strcmp(result, ": OK") == 0;
    if (options.status_only || (options.quiet && ok)) continue;
    if (options.json) {
      print_json_line(out, line.name, "result", result + 2);
    } else {
      print_line(out, {}, "", line.name, result);
    }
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
  if (!options.status_only) {
    warn(malformed, " line is improperly formatted", " lines are improperly formatted");
    warn(unread, " listed member could not be read", " listed members could not be read");
    warn(failed, " computed checksum did NOT match", " computed checksums did NOT match");
  }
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
  if (options.manifest.empty() && (options.quiet || options.status_only)) {
    complain(std::string("sum: ") + (options.quiet ? "--quiet" : "--status") +
             " is for checking; give -c MANIFEST with it");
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
