/*
 * Puts what the index builder reports of a member into words on standard error, and sets
 * `incomplete` for whoever built the index to read afterwards.
 */
#include "index_notes.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "frontend/diagnostics.h"
#include "frontend/verdict_words.h"

using qdv::mount::LeftOut;

void ReportedNotes::left_out(const qdv::Entry& entry, LeftOut why, qdv::TreeVerdict verdict,
                             std::size_t level_bytes) {
  std::string reason;
  switch (why) {
    case LeftOut::UnsafeName:
      reason = refused_name_words(verdict);
      break;
    case LeftOut::NotADirectory: {
      // The leading bytes of the stored name, up to the level in the way: for "a\b\c" and 3 bytes,
      // "a\b".
      std::string_view levels(reinterpret_cast<const char*>(entry.name), level_bytes);
      reason = not_a_directory_words(qdv::tree_path(levels));
      break;
    }
    case LeftOut::NotPlainFile:
      reason = not_plain_file_words;
      break;
    case LeftOut::NameTooLong:
      reason = cannot_write_words(ENAMETOOLONG);
      break;
    case LeftOut::NotInCharset:
      // As extract says it, and a warning as there.
      warn(archive_, entry.name, entry.name_length, "not a " + charset_ + " name; left out");
      incomplete = true;
      return;
  }
  complain(archive_, entry.name, entry.name_length, reason);
  incomplete = true;
}

void ReportedNotes::damaged(const qdv::Entry& entry) {
  // `incomplete` stays unset as well, so a caller that asked for silence has to count the damage
  // itself when it writes the member.
  if (!say_damaged_) return;
  complain(archive_, entry.name, entry.name_length,
           damaged_member_words(entry.available, entry.length));
  incomplete = true;
}
