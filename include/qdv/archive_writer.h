#pragma once

// Writing an archive: first a plan of every member (its stored name, where
// its bytes go, the record to write), in which everything the format cannot
// hold is refused before a byte is written; then the writing itself, with
// each member's bytes copied from a source the caller chooses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qdv/archive.h"
#include "qdv/entry_table.h"
#include "qdv/layout.h"
#include "qdv/read_ahead.h"

namespace qdv {

enum class PlanRefusal {
  None,
  EmptyName,
  NameTooLong,     // more than longest_stored_name bytes
  UnsafeName,      // a name no extraction would take (split_tree_name)
  StoredTwice,     // the same name as a member planned before, A-Z folded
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
  // The member added under `name` with A-Z folded, as every lookup
  // compares names; count() when there is none.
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
  // The added names by their folded hashes, open addressing: each slot the
  // low half of a hash and the member's index + 1, 0 for an empty slot; at
  // most half full. One probe for most lookups, where a node-based map
  // would chase pointers for each of a tree's hundreds of thousands.
  struct Slot {
    std::uint32_t hash;
    std::uint32_t member;
  };
  void index_member(std::uint32_t hash, std::uint32_t member);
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

// What a member copy did: the bytes it moved, or why it stopped (any
// outcome but Written).
struct MemberCopy {
  std::uint64_t moved = 0;
  WriteOutcome failure = WriteOutcome::Written;
  int host_error = 0;
};

// Where the members' bytes come from: files on disk, another archive.
class MemberSource {
public:
  virtual ~MemberSource() = default;
  // Copies the plan.length(index) bytes of member `index` to the current
  // position of `out`.
  virtual MemberCopy copy(const ArchivePlan& plan, std::uint32_t index, File out) = 0;
};

// Members copied from an open archive, one entry of it for each member of
// the plan, in the plan's order; members the caller adds as from elsewhere
// come from `elsewhere`. Members that lie end to end in the archive, and
// will end to end in the plan, go in one copy of the host's, which shares
// the file system's extents where it can.
class ArchiveMemberSource : public MemberSource {
public:
  explicit ArchiveMemberSource(const ArchiveFile& archive, MemberSource* elsewhere = nullptr)
      : archive_(archive), elsewhere_(elsewhere) {}
  // The entry of the plan's next member; only its place in the archive is
  // kept, so the entry may go after the call.
  void add(const Entry& entry);
  // The plan's next member comes from `elsewhere`.
  void add_elsewhere();
  MemberCopy copy(const ArchivePlan& plan, std::uint32_t index, File out) override;

private:
  struct Place {
    std::uint32_t available;
    std::uint32_t offset;
    std::uint32_t length;
    bool elsewhere;
  };
  // The members from `index` on that one copy moves; 1 when it is alone.
  std::uint32_t run_from(const ArchivePlan& plan, std::uint32_t index) const;

  const ArchiveFile& archive_;
  MemberSource* elsewhere_;
  std::vector<Place> places_;
  std::uint32_t moved_until_ = 0; // members before this went with an earlier run
  ReadAhead ahead_;
};

// Writes the header, the members in order and the table into `out` at its
// current position, which is the start of the archive.
WriteResult write_archive(const ArchivePlan& plan, MemberSource& source, File out);

} // namespace qdv
