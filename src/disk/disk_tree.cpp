#include "qdv/disk_tree.h"

#include <algorithm>

#include "disk/directory_lookup.h"
#include "disk/directory_scan.h"
#include "platform/host.h"
#include "qdv/name_pattern.h"

namespace qdv {

bool DiskRules::excludes(const std::string& name) const {
  return name_or_directory_matches(excluded, reinterpret_cast<const unsigned char*>(name.data()),
                                   name.size());
}

// One directory being walked: its entries in byte order, and how far.
struct DiskTree::Walk {
  struct Level {
    std::vector<DirectoryListing::Entry> entries;
    std::size_t next = 0;
    std::string path; // of the directory
  };
  std::vector<Level> levels;
  DiskFile waiting; // what start() found, given by the next next()
  bool has_waiting = false;
  DirectoryLookup lookup;
  std::unique_ptr<DirectoryScan> scan; // while a start's directories are walked

  // Lists the directory at `file.path` as the next level; false, with the
  // verdict in `file`, when the host would not list it.
  bool enter(DiskFile& file, const DiskRules& rules) {
    if (!scan) scan = std::make_unique<DirectoryScan>(rules, rules.workers);
    DirectoryListing listing = scan->take(file.path, file.name);
    if (listing.error != 0) {
      file.verdict = DiskVerdict::CannotList;
      file.host_error = listing.error;
      return false;
    }
    levels.push_back({std::move(listing.entries), 0, file.path});
    return true;
  }

  // `listed` is the walk's listing of the file, which asked the host about
  // it already; a named file is asked about here.
  void judge(DiskFile& file, const DiskRules& rules, const DirectoryListing::Entry* listed) {
    // Each name with whether it is a real directory, as the listing says
    // it (no call a name); a link is followed to what it names.
    bool met_in_walk = listed != nullptr;
    platform::FileFacts facts;
    facts.kind = platform::FileKind::Plain;
    if (!rules.examine) {
      // Names alone: a Member of no known length.
    } else if (listed != nullptr) {
      facts.kind = listed->kind;
      facts.error = listed->error;
      facts.length = listed->length;
      facts.identity = listed->identity;
    } else {
      facts = lookup.describe(file.path);
    }
    file.identity = facts.identity;
    file.length = facts.length;
    file.host_error = facts.error;
    // What a walk meets was not asked for by name: what cannot be a member
    // is passed over before its name counts.
    if (met_in_walk && facts.error == 0 && facts.kind != platform::FileKind::Plain) {
      file.verdict = facts.kind == platform::FileKind::Directory ? DiskVerdict::LinkToDirectory
                                                                 : DiskVerdict::SpecialFile;
      return;
    }
    file.stored = file.name;
    if (listed != nullptr && listed->name_judged) {
      file.refusal = listed->refusal; // judged as its directory was listed
      file.key_hash = listed->key_hash;
      file.hashed = true;
    } else {
      if (rules.names != nullptr && rules.names->converts()) {
        switch (rules.names->to_stored(file.name, file.stored)) {
          case NameConversion::Converted:
            break;
          case NameConversion::NotInCharset:
            file.verdict = DiskVerdict::NotInCharset;
            return;
          case NameConversion::ZeroByte:
            file.verdict = DiskVerdict::ZeroByteInName;
            return;
        }
      }
      file.refusal = check_stored_name(file.stored);
    }
    if (file.refusal != PlanRefusal::None) {
      file.verdict = DiskVerdict::NameRefused;
    } else if (facts.error != 0) {
      file.verdict = DiskVerdict::CannotExamine;
    } else if (facts.kind != platform::FileKind::Plain) {
      file.verdict = DiskVerdict::NotPlainFile;
    } else if (rules.examine && std::find(rules.kept_out.begin(), rules.kept_out.end(),
                                          facts.identity) != rules.kept_out.end()) {
      file.verdict = DiskVerdict::TheArchive;
    } else {
      file.verdict = DiskVerdict::Member;
    }
  }
};

namespace {

// Forgets what was known of the file before.
void forget_facts(DiskFile& file) {
  file.stored.clear();
  file.verdict = DiskVerdict::Member;
  file.refusal = PlanRefusal::None;
  file.length = 0;
  file.identity = {};
  file.host_error = 0;
  file.hashed = false;
}

void begin(DiskFile& file, std::string path, std::string name) {
  file.path = std::move(path);
  file.name = std::move(name);
  forget_facts(file);
}

} // namespace

DiskTree::DiskTree(const DiskRules& rules) : rules_(rules), walk_(std::make_unique<Walk>()) {}

DiskTree::~DiskTree() = default;

void DiskTree::start(const std::string& path, const std::string& name, bool walk) {
  walk_->levels.clear();
  walk_->scan.reset();
  DiskFile& file = walk_->waiting;
  begin(file, path, name);
  walk_->has_waiting = true;
  if (!name.empty() && rules_.excludes(name)) {
    file.verdict = DiskVerdict::Excluded;
  } else if (walk && platform::is_directory_itself(path.c_str())) {
    walk_->has_waiting = !walk_->enter(file, rules_);
  } else {
    walk_->judge(file, rules_, nullptr);
  }
}

void DiskTree::walk(const std::string& path, const std::string& name) {
  walk_->levels.clear();
  walk_->scan.reset();
  begin(walk_->waiting, path, name);
  walk_->has_waiting = !walk_->enter(walk_->waiting, rules_);
}

bool DiskTree::next(DiskFile& file) {
  if (walk_->has_waiting) {
    walk_->has_waiting = false;
    file = std::move(walk_->waiting);
    return true;
  }
  while (!walk_->levels.empty()) {
    Walk::Level& level = walk_->levels.back();
    if (level.next == level.entries.size()) {
      walk_->levels.pop_back();
      // The walk is over: its workers go before the next work starts.
      if (walk_->levels.empty()) walk_->scan.reset();
      continue;
    }
    DirectoryListing::Entry& listed = level.entries[level.next++];
    const platform::DirectoryEntry& entry = listed.entry;
    // Into the room of the path before it: most are about as long.
    join_path(level.path, entry.name, &file.path);
    file.name = std::move(listed.name);
    forget_facts(file);
    if (listed.excluded) {
      file.verdict = DiskVerdict::Excluded; // a directory with all beneath it
    } else if (!entry.exact) {
      // Its name on disk has no spelling in the names' encoding: what the
      // host gave in its place would be another file's name, or no one's.
      file.verdict = DiskVerdict::NotInCharset;
    } else if (entry.is_directory) {
      if (walk_->enter(file, rules_)) continue; // its entries come next
    } else if (entry.name.find('\\') != std::string::npos) {
      // Stored, it would name another file: its backslash would be a level.
      file.verdict = DiskVerdict::BackslashInName;
    } else {
      walk_->judge(file, rules_, &listed);
    }
    return true;
  }
  return false;
}

} // namespace qdv
