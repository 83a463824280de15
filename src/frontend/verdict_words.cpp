/*
 * Turns the verdicts of extraction and of the walk over files on disk into the words a message
 * ends with. Nothing is printed or decided about a member here: the caller has the verdict already
 * and adds the archive or file name. Refusals of a stored name and of a write meet in
 * member_refusal_words(), which borrows the smaller functions' words so that each reason reads
 * alike everywhere. For files on disk, disk_file_words() gives the words and effect_of() what the
 * verdict does to the run, so the two switches must be kept in step.
 */
#include "frontend/verdict_words.h"

#include "qdv/host_types.h"
#include "qdv/member_writers.h"

const char* unsafe_name_reason(qdv::TreeVerdict verdict) {
  // With no default, a compiler can warn of a verdict added without words. Safe has no reason and
  // ends at the empty string.
  switch (verdict) {
    case qdv::TreeVerdict::Safe:
      break;
    case qdv::TreeVerdict::Empty:
      return "the name is empty";
    case qdv::TreeVerdict::LeadingSeparator:
      return "the name begins with a separator";
    case qdv::TreeVerdict::Drive:
      return "the name begins with a drive";
    case qdv::TreeVerdict::BadLevel:
      return "the name has an empty, . or .. level";
    case qdv::TreeVerdict::RefusedByHost:
      return "a level of the name is not a file name this host takes";
  }
  return "";
}

std::string refused_name_words(qdv::TreeVerdict verdict) {
  return std::string("refused: ") + unsafe_name_reason(verdict);
}

const char* const flat_name_refused_reason =
    "its flattened name is not a file name this host takes";

// `strip` must be the count the member was extracted with, or the level named for NotADirectory is
// not the one that failed.
std::string member_refusal_words(const qdv::MemberWrite& member, unsigned strip) {
  const qdv::MemberResult& result = member.result;
  switch (result.refusal) {
    case qdv::Refusal::UnsafeName:
      // A flat member is refused for its flattened name, so the verdict on its full path is not
      // looked at.
      return member.flat ? std::string("refused: ") + flat_name_refused_reason
                         : refused_name_words(member.path.verdict);
    case qdv::Refusal::NotPlainFile:
      return not_plain_file_words;
    case qdv::Refusal::Protected:
      return "refused: that is the archive itself, or the file standard output goes to";
    case qdv::Refusal::Exists:
      return "refused: the file exists (--keep-old-files)";
    case qdv::Refusal::Newer:
      return "kept: the file there is as new as the archive, or newer (--keep-newer-files)";
    case qdv::Refusal::NotADirectory: {
      // The level as the tree has it, after the levels stripped off.
      const auto* bytes = reinterpret_cast<const unsigned char*>(member.name.data());
      std::string_view path =
          std::string_view(member.name)
              .substr(qdv::stripped_levels_length(bytes, member.name.size(), strip));
      return not_a_directory_words(qdv::tree_path(path, result.failed_level + 1));
    }
    case qdv::Refusal::LevelFailed:
      return "cannot make its directory: " + qdv::describe_host_error(result.host_error);
    case qdv::Refusal::CannotCreate:
    // None has no refusal to tell of and is worded as a failed write from host_error, so ask only
    // about a member that was not written.
    case qdv::Refusal::None:
      break;
  }
  return cannot_write_words(result.host_error);
}

std::string damaged_member_words(std::uint64_t available, std::uint64_t length) {
  return "damaged member: " + std::to_string(available) + " of its " + std::to_string(length) +
         " bytes could be read";
}

std::string not_a_directory_words(std::string_view level) {
  // Copied into a string first, as a string_view cannot be joined to a literal with +.
  return "refused: " + std::string(level) + " is not a directory";
}

const char* const not_plain_file_words = "refused: something other than a plain file stands there";

std::string interrupted_words(std::uint64_t written, std::uint64_t total) {
  return "interrupted: " + std::to_string(written) + " of " + std::to_string(total) +
         " members written";
}

std::string cannot_write_words(int host_error) {
  return "cannot write: " + qdv::describe_host_error(host_error);
}

std::string disk_file_words(const qdv::DiskFile& file) {
  switch (file.verdict) {
    case qdv::DiskVerdict::CannotList:
    case qdv::DiskVerdict::CannotExamine:
      return qdv::describe_host_error(file.host_error);
    case qdv::DiskVerdict::BackslashInName:
      return "refused: a backslash in the file's name, which a stored name takes for a directory "
             "level";
    case qdv::DiskVerdict::LinkToDirectory:
      return "a symbolic link to a directory, not walked; left out";
    // Close to NotPlainFile in words but not in effect: this one is left out and the run is
    // incomplete, while that one stops it.
    case qdv::DiskVerdict::SpecialFile:
      return "not a plain file (a FIFO, a device or a socket); left out";
    case qdv::DiskVerdict::NotPlainFile:
      return "refused: not a plain file";
    case qdv::DiskVerdict::TheArchive:
      return "the archive being written; left out";
    case qdv::DiskVerdict::Excluded:
    case qdv::DiskVerdict::NotInCharset:
    case qdv::DiskVerdict::ZeroByteInName:
    case qdv::DiskVerdict::NameRefused:
    case qdv::DiskVerdict::Member:
      break;
  }
  // Empty does not mean that all is well: NotInCharset, ZeroByteInName and NameRefused end here,
  // yet effect_of() stops the run for them, so the caller needs words of its own.
  return {};
}

// What is merely left out makes the run incomplete; a file that was asked for or found but cannot
// be stored or examined stops it.
DiskFileEffect effect_of(qdv::DiskVerdict verdict) {
  switch (verdict) {
    case qdv::DiskVerdict::Excluded:
    case qdv::DiskVerdict::Member:
      return DiskFileEffect::GoesOn;
    case qdv::DiskVerdict::LinkToDirectory:
    case qdv::DiskVerdict::SpecialFile:
    case qdv::DiskVerdict::TheArchive:
      return DiskFileEffect::Incomplete;
    case qdv::DiskVerdict::CannotList:
    case qdv::DiskVerdict::BackslashInName:
    case qdv::DiskVerdict::NotInCharset:
    case qdv::DiskVerdict::ZeroByteInName:
    case qdv::DiskVerdict::NameRefused:
    case qdv::DiskVerdict::CannotExamine:
    case qdv::DiskVerdict::NotPlainFile:
      break;
  }
  // A verdict not sorted above stops the run, the strictest effect.
  return DiskFileEffect::Stops;
}
