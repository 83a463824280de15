#pragma once

// Writing an archive: first a plan of every member (its stored name, where
// its bytes go, the record to write), in which everything the format cannot
// hold is refused before a byte is written; then the writing itself, with
// each member's bytes copied from a source the caller chooses, by one
// worker or several.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/host_types.h"
#include "qdv/layout.h"

namespace qdv {

enum class PlanRefusal {
  None,
  EmptyName,
  NameTooLong,     // more than longest_stored_name bytes
  UnsafeName,      // a name no extraction would take (split_tree_name)
  StoredTwice,     // the same name as a member planned before, as lookups compare names
  MemberTooLarge,  // more bytes than the length field holds
  ArchiveTooLarge, // the member would start past what the offset field holds
};

// The refusals that depend on the name alone: EmptyName, NameTooLong,
// UnsafeName, or None.
PlanRefusal check_stored_name(std::string_view name);

// The members of an archive to be written, laid out in the order added, one
// after another right after the header. Names sit end to end in one arena,
// so that the plan of 20,000 members takes about a megabyte.
class ArchivePlan {
public:
  // Plans a member of `length` bytes under `name`, or says why it cannot be
  // (and plans nothing). A `carried` record, from the archive the member
  // comes from, gives the written record its uninterpreted bytes.
  PlanRefusal add(std::string_view name, std::uint64_t length,
                  const EntryRecord* carried = nullptr);
  // The same for a name check_stored_name() has passed already, which is
  // not judged again: a walk judges each name before it comes here.
  PlanRefusal add_checked(std::string_view name, std::uint64_t length,
                          const EntryRecord* carried = nullptr);
  // The same with the name's name_key_hash() made already, where a walk's
  // workers make it.
  PlanRefusal add_hashed(std::string_view name, std::uint64_t key_hash, std::uint64_t length,
                         const EntryRecord* carried = nullptr);

  // Plans a member of another archive as it is stored there: its name's
  // exact bytes (all 256 of a field with no zero byte) and every byte of its
  // record but the offset. Only what the format cannot hold is refused (a
  // member past the offset field); a name stored twice or unsafe to extract
  // stays, as it was. A kept member is not looked up (index_of, StoredTwice), so
  // that keeping costs no index: the caller keeps the names it adds apart
  // from those it keeps.
  PlanRefusal keep(const EntryRecord& record);

  // Keeps the uninterpreted bytes of another archive's header.
  void carry_header(const ArchiveHeader& header) { header_ = header; }

  std::uint32_t count() const { return static_cast<std::uint32_t>(members_.size()); }
  // The member added under `name` as every lookup compares names (A-Z
  // folded, `/` and `\` one); count() when there is none.
  std::uint32_t index_of(std::string_view name) const;
  // Valid until the next add().
  std::string_view name(std::uint32_t index) const;
  std::uint32_t offset(std::uint32_t index) const { return members_[index].offset; }
  std::uint32_t length(std::uint32_t index) const { return members_[index].length; }
  // Where a member added next would start.
  std::uint64_t end_of_members() const { return next_offset_; }

  // The header and records as written: the carried bytes where the format
  // does not interpret them, zero where nothing was carried.
  ArchiveHeader header() const;
  EntryRecord record(std::uint32_t index) const;

private:
  static constexpr std::uint32_t none_carried = 0xFFFFFFFFu;
  static constexpr std::size_t extra_offset = data_length_offset + 4;
  // What a record carries: its uninterpreted bytes, and the bytes of the
  // name field after the name's zero (in tails_) when the name is the same.
  struct Carried {
    unsigned char extra[entry_record_size - extra_offset];
    std::uint32_t tail_at = 0;
    std::uint32_t tail_length = 0;
  };
  void plan_member(std::string_view name, std::uint32_t length, const EntryRecord* carried);

  struct Member {
    std::uint32_t name_at;
    std::uint32_t name_length;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t carried_at; // in carried_, or none_carried
  };

  ArchiveHeader header_{};
  std::string names_;
  std::vector<Member> members_;
  std::vector<Carried> carried_;
  std::string tails_;
  // The added names by their hashes as lookups compare names, open
  // addressing: each slot a hash's high half and the member's index. One
  // probe for most lookups, where a node-based map would chase pointers
  // for each of a tree's hundreds of thousands.
  struct Slot {
    std::uint32_t tag;
    std::uint32_t id;
  };
  void index_member(std::uint32_t tag, std::uint32_t member);
  // index_of() with the slot tag of the name's hash already made.
  std::uint32_t index_of(std::string_view name, std::uint32_t tag) const;
  std::vector<Slot> slots_;
  std::uint32_t indexed_ = 0;
  std::uint64_t next_offset_ = archive_header_size;
};

enum class WriteOutcome {
  Written,       // every byte of the archive is out
  OutputFailed,  // the output refused a write
  SourceFailed,  // a member's bytes could not be had
  SourceChanged, // a member's source holds another length than planned
  Interrupted,   // an interrupt arrived while a member was copied
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Written;
  std::uint32_t member = 0; // which, for the Source outcomes and Interrupted
  int host_error = 0;       // the host's code, where the host failed
};

// Where the bytes of a range of members lie as the writer copies them:
// `length` bytes at `offset` of `file`, the members' end to end. A member
// kept from another archive is that archive at its offset (with the members
// beside it there, a run the host can copy in one call, sharing whole
// blocks where the file system can); a file on disk is the file at 0.
struct MemberBytes {
  File file{};
  std::uint64_t offset = 0;
  std::uint64_t length = 0; // as the source holds them now
  bool opened = false;      // else `host_error` says why not
  bool owned = false;       // opened for these members alone: the writer closes it
  int host_error = 0;
  // Opened without a look at what it holds: `length` is the planned one,
  // and the writer confirms it, by reading a byte past it where it reads
  // the bytes itself and by asking the host where the host copies them.
  bool unexamined = false;
};

// Where the members' bytes come from. Each worker asks with its own
// number, so that what a source keeps between one worker's calls (a
// directory held open) is that worker's alone: calls of different workers
// come at once, those of one worker one after another.
class MemberSource {
public:
  virtual ~MemberSource() = default;
  // The last member of the range that starts at member `index`: the
  // members whose bytes lie end to end after its in the same file, so that
  // one copy moves them all, and one worker. `index` when it goes alone.
  // Asked for each range before the writing and by the workers during it.
  virtual std::uint32_t range_last(std::uint32_t index) const { return index; }
  // Before any open(), with how many workers there will be.
  virtual void prepare_workers(unsigned workers) { static_cast<void>(workers); }
  // The bytes of the range of members `first` to `last`, for worker
  // `worker` (below the number prepared).
  virtual MemberBytes open(std::uint32_t first, std::uint32_t last, unsigned worker) = 0;
};

// Writes the header, every member at its planned offset and the table into
// `out`, an empty file, with up to `workers` workers (with 1, in the
// calling thread alone; never more than 64, nor more than there are batches
// of members to share out): the same bytes whatever the number. Bytes that
// are not of the planned length are SourceChanged. The first failure or
// interrupt stops every worker; the result names an interrupt when one
// arrived, or else the failed member of the lowest index.
WriteResult write_archive(const ArchivePlan& plan, MemberSource& source, File out,
                          unsigned workers);

} // namespace qdv
