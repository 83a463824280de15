/*
 * Opens an archive and copies its entry table into memory, so that names, offsets and lengths can
 * be had without reading the file again. read() takes the file open_file() gives and goes through
 * its records once; entry() rebuilds an entry from the copies.
 */
#include "member_table.h"

#include <cstring>

#include "module_error.h"

std::shared_ptr<OpenFile> open_file(const std::string& path) {
  auto file = std::make_shared<OpenFile>();
  file->path = path;
  qdv::ArchiveOpenResult opened = qdv::open_archive_file(file->path.c_str(), file->archive);
  switch (opened.status) {
    case qdv::ArchiveOpen::Opened:
      break;
    case qdv::ArchiveOpen::CannotOpen:
      fail_host(path, opened.host_error);
    case qdv::ArchiveOpen::NotPlainFile:
      fail(ErrorKind::HostError, path, "not a plain file");
  }
  return file;
}

void MemberTable::read(const OpenFile& file) {
  qdv::EntryReader reader;
  switch (reader.open(file.archive)) {
    case qdv::TableStatus::Ready:
      break;
    case qdv::TableStatus::DoesNotFit:
      fail(ErrorKind::DamagedArchive, file.path,
           "damaged archive: the entry table does not fit the file");
    case qdv::TableStatus::ReadFailed:
      fail(ErrorKind::DamagedArchive, file.path, "damaged archive: the header could not be read");
    case qdv::TableStatus::NoMemory:
      fail(ErrorKind::NoMemory, file.path, "not enough memory for the entry table");
  }
  header_ = reader.header();
  location_ = reader.location();
  qdv::Entry entry;
  // Each turn adds one name and one Facts, so a member's number finds both in index_ and facts_.
  while (reader.next(entry)) {
    std::string_view name(reinterpret_cast<const char*>(entry.name), entry.name_length);
    if (index_.add(name) == qdv::NameIndex::none)
      fail(ErrorKind::NoMemory, file.path, "not enough memory for the index of its members");
    // The cast loses nothing: `available` is at most the length, which has 32 bits.
    Facts facts{entry.offset, entry.length, static_cast<std::uint32_t>(entry.available), {}};
    // Skips the four bytes of the length field; extra_size then ends the copy exactly at the
    // record's end.
    std::memcpy(facts.extra, entry.record->bytes + qdv::data_length_offset + 4, extra_size);
    facts_.push_back(facts);
  }
  // next() also returns false on a failed read, so only the status tells that from the table's
  // end.
  if (reader.status() != qdv::TableStatus::Ready) {
    fail(ErrorKind::DamagedArchive, file.path,
         "damaged archive: the entry table could not be read to its end");
  }
}

// The name points into index_, so the entry must not outlive this table; `member` must be below
// count(), unchecked here.
qdv::Entry MemberTable::entry(std::uint32_t member) const {
  qdv::Entry entry;
  std::string_view name = stored_name(member);
  entry.index = member;
  entry.name = reinterpret_cast<const unsigned char*>(name.data());
  entry.name_length = name.size();
  entry.offset = facts_[member].offset;
  entry.length = facts_[member].length;
  entry.available = facts_[member].available;
  return entry;
}
