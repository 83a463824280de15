#include "mount/rewrite.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"
#include "qdv/archive_writer.h"
#include "qdv/ascii_case.h"
#include "qdv/entry_table.h"
#include "qdv/kept_members.h"
#include "qdv/temporary_file.h"

namespace qdv::mount {

namespace {

// Members kept from the archive come from it, the rest from their staging
// files.
class TreeSource : public MemberSource {
public:
  TreeSource(KeptMembers& kept, const Staging& staging) : kept_(kept), staging_(staging) {}

  void add_kept() { staged_.push_back(not_staged); }
  void add_staged(std::int32_t staged) {
    kept_.skip();
    staged_.push_back(staged);
  }

  std::uint32_t range_last(std::uint32_t index) const override {
    return kept_.kept(index) ? kept_.range_last(index) : index;
  }

  MemberBytes open(std::uint32_t first, std::uint32_t last, unsigned worker) override {
    if (kept_.kept(first)) return kept_.open(first, last, worker);
    MemberBytes bytes;
    int file = staging_.open_file(staged_[first]);
    if (file < 0) {
      bytes.host_error = errno;
      return bytes;
    }
    struct stat facts {};
    fstat(file, &facts);
    bytes.file.handle = file;
    bytes.length = static_cast<std::uint64_t>(facts.st_size);
    bytes.opened = true;
    bytes.owned = true;
    return bytes;
  }

private:
  KeptMembers& kept_;
  const Staging& staging_;
  std::vector<std::int32_t> staged_;
};

// Whether two stored names are one as every lookup compares them: A-Z
// folded, `/` and `\\` one.
bool same_as_lookups(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = fold_ascii_case(static_cast<unsigned char>(a[i] == '/' ? '\\' : a[i]));
    unsigned char y = fold_ascii_case(static_cast<unsigned char>(b[i] == '/' ? '\\' : b[i]));
    if (x != y) return false;
  }
  return true;
}

bool moved_on_path(const EditTree& tree, std::uint32_t node) {
  for (std::uint32_t at = node; at != root_node;) {
    NodeFacts facts = tree.facts(at);
    if (facts.moved) return true;
    at = facts.parent;
  }
  return false;
}

// The name beside the archive that a tree written beside it takes:
// NAME.edited.qdv for NAME.qdv, then NAME.edited-2.qdv and on.
std::string beside_name(const std::string& name, int attempt) {
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  std::string mark = attempt == 1 ? ".edited" : ".edited-" + std::to_string(attempt);
  return name.substr(0, dot) + mark + name.substr(dot);
}

} // namespace

RewriteResult rewrite_archive(const RewriteInput& input) {
  RewriteResult result;
  auto fail = [&](const std::string& what, int error) {
    result.outcome = RewriteOutcome::Failed;
    result.what = what;
    result.error = error;
    return result;
  };
  const EditTree& tree = *input.tree;
  const ArchiveFile& archive = *input.archive;

  PlaceOfFile place = place_of_file(platform::link_target(*input.archive_path));
  Directory directory;
  if (place.directory.empty()) {
    directory = platform::current_directory();
  } else if (int error = platform::open_directory(place.directory.c_str(), &directory)) {
    return fail("cannot open its directory", error);
  }
  // Held against every other qdv edit of the archive while it is written.
  platform::EditLock lock;
  platform::LockResult taken =
      platform::lock_for_editing(directory, place.name.c_str(), true, &lock);
  if (taken.outcome == platform::LockOutcome::Failed) return fail("cannot lock", taken.error);

  ArchivePlan plan;
  KeptMembers kept(archive);
  TreeSource source(kept, *input.staging);
  EntryReader reader;
  if (reader.open(archive) != TableStatus::Ready) return fail("cannot read its table again", EIO);
  plan.carry_header(reader.header());
  const std::vector<std::uint32_t>& record_node = *input.record_node;
  // The file that takes each member's place in the table: its own, or
  // the one of a file it was renamed over.
  std::vector<std::uint32_t> taker(record_node.size(), no_node);
  for (std::uint32_t number = 0; number < tree.size(); ++number) {
    NodeFacts node = tree.facts(number);
    if (node.alive && node.kind == NodeKind::File && node.stored_at < taker.size())
      taker[node.stored_at] = number;
  }
  auto refused = [&](PlanRefusal refusal, const std::string& name) {
    if (refusal == PlanRefusal::None) return false;
    result.what = "cannot hold " + name;
    return true;
  };
  auto keep = [&](const Entry& entry, std::uint32_t shown) {
    if (refused(plan.keep(*entry.record), std::string(stored_name(*entry.record)))) return false;
    kept.keep(entry);
    source.add_kept();
    result.member_node.push_back(shown);
    return true;
  };
  // A file at the place of `entry`: under the member's own name and with
  // its record's bytes while its name is the same as lookups compare them,
  // as `create --like` would write it.
  auto put_at_place = [&](std::uint32_t number, const Entry& entry) {
    NodeFacts node = tree.facts(number);
    bool moved = moved_on_path(tree, number);
    if (node.record == entry.index && !moved) return keep(entry, number);
    std::string own(stored_name(*entry.record));
    std::string name = moved ? tree.path_of(number, '\\') : own;
    const EntryRecord* carried = entry.record;
    if (same_as_lookups(name, own)) {
      name = own;
    } else {
      carried = nullptr;
    }
    if (refused(plan.add(name, node.length, carried), name)) return false;
    result.member_node.push_back(number);
    if (node.staged != not_staged) {
      source.add_staged(node.staged);
    } else {
      // A member's bytes under another name, or at another's place.
      Entry bytes = entry;
      bytes.offset = node.offset;
      bytes.length = static_cast<std::uint32_t>(node.length);
      bytes.available = node.length;
      kept.keep(bytes);
      source.add_kept();
    }
    return true;
  };
  Entry entry;
  while (reader.next(entry)) {
    std::uint32_t number = entry.index < taker.size() ? taker[entry.index] : no_node;
    if (number != no_node) {
      if (!put_at_place(number, entry)) return fail(result.what, EFBIG);
      continue;
    }
    number = entry.index < record_node.size() ? record_node[entry.index] : no_node;
    // Left out of the tree, nothing through the mount could change it; an
    // earlier member of a name shown unchanged stays as it was. The
    // earlier members of a name changed, moved or removed go with it.
    bool stays = number == no_node;
    if (!stays) {
      NodeFacts node = tree.facts(number);
      stays = node.alive && node.kind == NodeKind::File && node.stored_at != no_record &&
              node.record == node.stored_at && !moved_on_path(tree, number);
    }
    if (stays && !keep(entry, no_node)) return fail(result.what, EFBIG);
  }
  if (reader.status() != TableStatus::Ready) return fail("cannot read its table again", EIO);
  // The files made since, and those of earlier layers changed, in the
  // tree's order.
  std::vector<std::uint32_t> pending = {root_node};
  while (!pending.empty()) {
    std::uint32_t number = pending.back();
    pending.pop_back();
    NodeFacts node = tree.facts(number);
    if (node.kind == NodeKind::Directory) {
      for (std::uint32_t place = tree.places(number); place-- > 0;) {
        std::uint32_t child = tree.child_at(number, place);
        if (child != no_node) pending.push_back(child);
      }
      continue;
    }
    if (node.stored_at != no_record || node.staged == not_staged) continue;
    std::string name = tree.path_of(number, '\\');
    if (refused(plan.add(name, node.length), name)) return fail(result.what, EFBIG);
    result.member_node.push_back(number);
    source.add_staged(node.staged);
  }
  for (std::uint32_t member = 0; member < plan.count(); ++member)
    result.member_offset.push_back(plan.offset(member));

  TemporaryFile temporary = create_temporary_file(directory, place.name, 0666);
  if (temporary.host_error != 0) return fail("cannot write", temporary.host_error);
  auto drop = [&](const std::string& what, int error) {
    discard_temporary_file(temporary, directory);
    platform::unlock_editing(lock);
    return fail(what, error);
  };
  WriteResult wrote = write_archive(plan, source, temporary.file, 1);
  if (wrote.outcome != WriteOutcome::Written)
    return drop("cannot write", wrote.host_error != 0 ? wrote.host_error : EIO);
  if (int error = platform::sync_file(temporary.file)) return drop("cannot write", error);
  platform::FileFacts old = platform::facts_of(archive.file);
  if (old.error == 0) {
    // The owner first: giving a file away clears its set-ID bits.
    if (int error = platform::set_owner(temporary.file, old.owner, old.group))
      return drop("cannot write", error);
    if (int error = platform::set_permissions(temporary.file, old.permissions))
      return drop("cannot write", error);
  }
  // The staging directory says which archive took its changes in before
  // that archive has the name, so that a mount killed after it never
  // replays them over it.
  FileIdentity identity = platform::facts_of(temporary.file).identity;
  if (int error = input.staging->mark_written(identity)) return drop("cannot write", error);

  platform::FileFacts now = platform::describe_in(directory, place.name.c_str());
  bool still_ours = now.error == 0 && now.identity == archive.identity;
  int error = 0;
  bool in_place = false;
  if (still_ours) {
    error = put_in_place(temporary, directory, place.name, true, &in_place);
    result.written_to = *input.archive_path;
  } else {
    result.outcome = RewriteOutcome::WrittenBeside;
    for (int attempt = 1;; ++attempt) {
      std::string name = beside_name(place.name, attempt);
      error = put_in_place(temporary, directory, name, false, &in_place);
      if (error != EEXIST || in_place) {
        result.written_to = place.directory + name;
        break;
      }
    }
  }
  if (error != 0 && !in_place) return drop("cannot write", error);
  if (error == 0) error = platform::sync_directory(directory);
  platform::unlock_editing(lock);
  if (error != 0) {
    result.what = "written, but not made sure on the disk";
    result.error = error;
  }
  return result;
}

} // namespace qdv::mount
