/*
 * Builds an archive in two parallel lists, the plan of its members and the source of each one's
 * bytes, then has the library write them out and swaps the result into place. Staging only
 * describes bytes; adding or keeping enters them in the plan and, once the plan has accepted them,
 * in the sources. One index therefore names the same member in both lists, and the library's
 * writer uses it when it calls back for ranges and open files. Failures leave as ModuleError, so a
 * refused member never gets a source.
 */
#include "new_archive.h"

#include "frontend/plan_refusal_words.h"
#include "module_error.h"
#include "platform/host.h"
#include "qdv/name_pattern.h"

namespace platform = qdv::platform;

NewArchive::NewArchive(std::string path) : path_(std::move(path)) {}

NewArchive::~NewArchive() {
  if (spooling_) qdv::discard_temporary_file(spool_, spool_directory_);
}

void NewArchive::take_like(std::shared_ptr<const MemberTable> like,
                           std::shared_ptr<OpenFile> file) {
  // The header is read before `like` is moved from; after the move the pointer is empty.
  plan_.carry_header(like->header());
  like_ = std::move(like);
  like_file_ = std::move(file);
}

qdv::EntryRecord stored_record(const OpenFile& file, const MemberTable& table,
                               std::uint32_t member) {
  qdv::EntryRecord record{};
  // Widening `member` first makes the product 64-bit, so a high index in a large table does not
  // wrap.
  std::uint64_t at = table.location().start + std::uint64_t{member} * qdv::entry_record_size;
  std::int64_t got = platform::read_at(file.archive.file, at, record.bytes, sizeof record.bytes);
  // A short read counts as damage just as a failed one does, since a partly filled record must not
  // be passed on.
  if (got != static_cast<std::int64_t>(sizeof record.bytes)) {
    fail(ErrorKind::DamagedArchive, file.path,
         "damaged archive: the entry table could not be read again");
  }
  return record;
}

StagedBytes NewArchive::stage_bytes(const void* data, std::size_t size) {
  if (!spooling_) {
    // Beside the archive, on its file system, where it is written anyway.
    qdv::PlaceOfFile place = qdv::place_of_file(path_);
    // A path with no directory part, such as a bare file name, puts the spool in the current
    // directory.
    if (place.directory.empty()) {
      spool_directory_ = platform::current_directory();
    } else if (int error = platform::open_directory(place.directory.c_str(), &spool_directory_)) {
      fail_host(path_, error);
    }
    spool_ = qdv::create_temporary_file(spool_directory_, place.name, 0600);
    if (spool_.host_error != 0) fail_host(path_, spool_.host_error);
    // Set only once the file exists, as the destructor discards the spool on this flag alone.
    // After a failure above, the next call starts afresh.
    spooling_ = true;
  }
  if (int error = platform::write_all_at(spool_.file, spooled_, data, size))
    fail_host(path_, error, "cannot write: ");
  // The end moves only after a full write, so a failed one leaves no gap. Pieces of 10 and 5 bytes
  // get offsets 0 and 10, and the next would start at 15.
  StagedBytes staged;
  staged.offset = spooled_;
  staged.length = size;
  spooled_ += size;
  return staged;
}

StagedBytes NewArchive::stage_file(const std::string& path) {
  // Only the facts are taken here; the file is opened again by its path when the archive is
  // written, and may differ by then.
  platform::FileFacts facts = platform::describe_path(path.c_str());
  if (facts.error != 0) fail_host(path, facts.error);
  if (facts.kind != platform::FileKind::Plain)
    fail(ErrorKind::RefusedName, path, "refused: not a plain file");
  StagedBytes staged;
  staged.from = StagedBytes::From::Disk;
  staged.length = facts.length;
  staged.path = path;
  return staged;
}

// Returns only for None. Every other listed refusal throws, which is why the cases need no break
// and callers can go straight on.
void NewArchive::refuse(qdv::PlanRefusal refusal, const std::string& stored, std::uint64_t length) {
  switch (refusal) {
    case qdv::PlanRefusal::None:
      return;
    case qdv::PlanRefusal::EmptyName:
      fail(ErrorKind::RefusedName, path_, "refused: an empty stored name");
    case qdv::PlanRefusal::NameTooLong:
      fail(ErrorKind::RefusedName, stored, name_too_long_words(stored.size()));
    case qdv::PlanRefusal::UnsafeName:
      fail(ErrorKind::RefusedName, stored, "refused: a stored name no extraction would take");
    case qdv::PlanRefusal::StoredTwice:
      fail(ErrorKind::RefusedName, stored, "refused: stored twice");
    case qdv::PlanRefusal::MemberTooLarge:
      fail(ErrorKind::RefusedName, stored, member_too_large_words(length));
    case qdv::PlanRefusal::ArchiveTooLarge:
      fail(ErrorKind::RefusedName, stored,
           archive_too_large_words(plan_.end_of_members() + length));
  }
}

void NewArchive::add(const std::string& stored, StagedBytes bytes,
                     const qdv::EntryRecord* carried) {
  // The plan is not asked about this clash here: names kept apart have their own set, compared by
  // key rather than by spelling.
  if (kept_names_.count(qdv::name_key(stored)) != 0)
    refuse(qdv::PlanRefusal::StoredTwice, stored, bytes.length);
  // Declared outside the branch because `carried` may point at it until the plan has taken the
  // member. A record given by the caller wins over the one looked up.
  qdv::EntryRecord like_record{};
  if (carried == nullptr && like_) {
    std::uint32_t member = like_->find(stored);
    if (member != qdv::NameIndex::none) {
      like_record = stored_record(*like_file_, *like_, member);
      carried = &like_record;
    }
  }
  // Throws on refusal before the source is pushed, which keeps sources_ in step with the plan.
  refuse(plan_.add(stored, bytes.length, carried), stored, bytes.length);
  sources_.push_back(std::move(bytes));
}

void NewArchive::keep(std::shared_ptr<OpenFile> file, const MemberTable& table,
                      std::uint32_t member, bool apart) {
  const MemberTable::Facts& facts = table.facts(member);
  std::string stored(table.stored_name(member));
  // Copied short, it would be another member's bytes in the new archive.
  if (facts.available < facts.length) {
    fail(ErrorKind::DamagedArchive, file->path + ": " + stored,
         "damaged member: " + std::to_string(facts.length) + " bytes stored, " +
             std::to_string(facts.available) + " in the file");
  }
  if (apart) {
    std::string key = qdv::name_key(stored);
    // An index equal to the count means the plan does not have the name. The set also catches a
    // second member kept under the same key.
    if (plan_.index_of(stored) != plan_.count() || kept_names_.count(key) != 0)
      refuse(qdv::PlanRefusal::StoredTwice, stored, facts.length);
    kept_names_.insert(std::move(key));
  }
  // Read before the call below, so the size given in a refusal counts this member once, whatever
  // the plan does with its end.
  std::uint64_t starts_at = plan_.end_of_members();
  if (plan_.keep(stored_record(*file, table, member)) != qdv::PlanRefusal::None)
    fail(ErrorKind::RefusedName, stored, archive_too_large_words(starts_at + facts.length));
  StagedBytes staged;
  staged.from = StagedBytes::From::Kept;
  staged.offset = facts.offset;
  staged.length = facts.length;
  // Sharing the file keeps the old archive's handle alive until the bytes are copied, even if the
  // caller lets go of it.
  staged.kept = std::move(file);
  sources_.push_back(std::move(staged));
}

std::uint32_t NewArchive::range_last(std::uint32_t index) const {
  // Kept members that lie end to end in one archive go in one copy.
  std::uint32_t last = index;
  while (last + 1 < sources_.size()) {
    const StagedBytes& here = sources_[last];
    const StagedBytes& next = sources_[last + 1];
    // Kept members at offset 100, length 20, and offset 120, length 5, join; one at 130 after them
    // does not, as 120 + 5 is 125. Spool and disk members always stand alone.
    if (here.from != StagedBytes::From::Kept || next.from != StagedBytes::From::Kept ||
        here.kept != next.kept || here.offset + here.length != next.offset) {
      break;
    }
    ++last;
  }
  return last;
}

qdv::MemberBytes NewArchive::open(std::uint32_t first, std::uint32_t last, unsigned) {
  const StagedBytes& from = sources_[first];
  qdv::MemberBytes bytes;
  bytes.offset = from.offset;
  // Relies on range_last having found the members end to end: from 100 to 120 + 5 gives 25 bytes.
  // For a single member this is just its length.
  bytes.length = sources_[last].offset + sources_[last].length - from.offset;
  switch (from.from) {
    case StagedBytes::From::Spool:
      bytes.file = spool_.file;
      bytes.opened = true;
      break;
    case StagedBytes::From::Kept:
      bytes.file = from.kept->archive.file;
      bytes.opened = true;
      break;
    case StagedBytes::From::Disk: {
      platform::OpenedFile opened = platform::open_for_reading(from.path.c_str());
      if (opened.facts.error != 0) {
        bytes.host_error = opened.facts.error;
        return bytes;
      }
      if (opened.facts.kind != platform::FileKind::Plain) return bytes;
      bytes.file = opened.file;
      // The length found now replaces the staged one, so a file that grew or shrank no longer
      // matches the length in the plan.
      bytes.length = opened.facts.length;
      bytes.opened = true;
      // This handle was opened for this call alone. The spool and kept handles serve other ranges
      // too and belong to this object or its OpenFile.
      bytes.owned = true;
      break;
    }
  }
  return bytes;
}

void NewArchive::write(qdv::ReplacingOutput& out, unsigned workers) {
  qdv::WriteResult written = qdv::write_archive(plan_, *this, out.file(), workers);
  // Names the file to blame by the failed member's index. Spooled bytes have no path the caller
  // knows, so the archive's own stands in.
  auto source_of = [&]() -> std::string {
    const StagedBytes& from = sources_[written.member];
    if (from.from == StagedBytes::From::Disk) return from.path;
    if (from.from == StagedBytes::From::Kept) return from.kept->path;
    return path_;
  };
  switch (written.outcome) {
    case qdv::WriteOutcome::Written:
      break;
    case qdv::WriteOutcome::OutputFailed:
      // The output is discarded first because the throw leaves this function at once.
      out.discard();
      fail_host(path_, written.host_error, "cannot write: ");
    case qdv::WriteOutcome::SourceFailed:
      out.discard();
      fail(ErrorKind::SourceChanged, source_of(), "gone while the archive was written",
           written.host_error);
    case qdv::WriteOutcome::SourceChanged:
      out.discard();
      fail(ErrorKind::SourceChanged, source_of(), "changed while the archive was written");
    case qdv::WriteOutcome::Interrupted:
      out.discard();
      fail(ErrorKind::NotWritten, path_, "interrupted; nothing was written");
  }
  // The bytes must be on the disk before the file takes the archive's name, or a crash could leave
  // the name on incomplete contents.
  qdv::ReplaceResult durable = out.make_durable();
  if (durable.step != qdv::ReplaceStep::Done) {
    out.discard();
    fail_host(path_, durable.host_error, "cannot write: ");
  }
  qdv::ReplaceResult placed = out.put_in_place();
  switch (placed.step) {
    case qdv::ReplaceStep::Done:
      return;
    case qdv::ReplaceStep::Changed:
      fail(ErrorKind::ArchiveChanged, path_,
           "changed by another program during this edit; this edit was not written");
    case qdv::ReplaceStep::SyncDirectory:
      // By this step the new archive is already in place, so a caller must not take this exception
      // to mean that the old one is still there.
      fail_host(path_, placed.host_error, "written, but not made sure on the disk: ");
    default:
      fail_host(path_, placed.host_error);
  }
}

void open_output(qdv::ReplacingOutput& out, const std::string& path) {
  // The hold comes before the temporary is made, so nothing is created while another edit has the
  // name. Only a failure of the locking step itself is worded as such.
  qdv::ReplaceResult locked = out.lock(path, true);
  if (locked.step == qdv::ReplaceStep::Lock) fail_host(path, locked.host_error, "cannot lock: ");
  if (locked.step != qdv::ReplaceStep::Done) fail_host(path, locked.host_error);
  qdv::ReplaceResult created = out.create(nullptr);
  if (created.step != qdv::ReplaceStep::Done) fail_host(path, created.host_error);
}
