#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "member_table.h"
#include "qdv/archive_writer.h"
#include "qdv/temporary_file.h"

#include "qdv/replacing_output.h"

// Where a member of an archive being written takes its bytes from: bytes
// given in memory (held in a spool file until the archive is written, so
// that memory does not hold them), a file on disk, or a member of another
// archive as it is stored there.
struct StagedBytes {
  enum class From { Spool, Disk, Kept } from = From::Spool;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string path;               // Disk
  std::shared_ptr<OpenFile> kept; // Kept
};

// An archive to be written: the plan of its members, in the order given,
// and the source of each one's bytes for the library's writer. Everything
// the format cannot hold is refused as the member is added, before a byte
// of the archive is written. Failures throw ModuleError.
class NewArchive : public qdv::MemberSource {
public:
  explicit NewArchive(std::string path);
  NewArchive(const NewArchive&) = delete;
  NewArchive& operator=(const NewArchive&) = delete;
  ~NewArchive() override;

  // The uninterpreted bytes of another archive: its header, and the record
  // of the member each name added means there.
  void take_like(std::shared_ptr<const MemberTable> like, std::shared_ptr<OpenFile> file);
  void carry_header(const qdv::ArchiveHeader& header) { plan_.carry_header(header); }

  StagedBytes stage_bytes(const void* data, std::size_t size);
  StagedBytes stage_file(const std::string& path);
  // Adds a member stored as `stored`; a `carried` record gives it the
  // uninterpreted bytes of the one it replaces.
  void add(const std::string& stored, StagedBytes bytes, const qdv::EntryRecord* carried = nullptr);
  // Keeps member `member` of an archive as it is stored there. With
  // `apart`, its name must be stored nowhere else in this archive.
  void keep(std::shared_ptr<OpenFile> file, const MemberTable& table, std::uint32_t member,
            bool apart);
  std::uint32_t count() const { return plan_.count(); }

  // Writes the archive into `out`, open (open_output), and puts it in
  // place.
  void write(qdv::ReplacingOutput& out, unsigned workers);

  std::uint32_t range_last(std::uint32_t index) const override;
  qdv::MemberBytes open(std::uint32_t first, std::uint32_t last, unsigned worker) override;

private:
  void refuse(qdv::PlanRefusal refusal, const std::string& stored, std::uint64_t length);

  std::string path_;
  qdv::ArchivePlan plan_;
  std::vector<StagedBytes> sources_;
  // The names kept, as lookups compare them, for a caller that keeps them
  // apart from those it adds.
  std::unordered_set<std::string> kept_names_;
  std::shared_ptr<const MemberTable> like_;
  std::shared_ptr<OpenFile> like_file_;
  qdv::Directory spool_directory_;
  qdv::TemporaryFile spool_;
  bool spooling_ = false;
  std::uint64_t spooled_ = 0;
};

// The record of `member` as stored in the archive of `table`; throws
// ModuleError when it cannot be read again.
qdv::EntryRecord stored_record(const OpenFile& file, const MemberTable& table,
                               std::uint32_t member);

// Takes the hold on the name `path` (waiting for another edit to let go)
// and makes the temporary the archive is written into; throws ModuleError.
void open_output(qdv::ReplacingOutput& out, const std::string& path);
