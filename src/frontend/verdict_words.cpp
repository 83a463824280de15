#include "frontend/verdict_words.h"

#include "qdv/host_types.h"

VerdictWords words_for(qdv::TreeVerdict verdict) {
  switch (verdict) {
    case qdv::TreeVerdict::Safe:
      break;
    case qdv::TreeVerdict::Empty:
      return {"it has an empty, . or .. directory level", "refused: the name is empty"};
    case qdv::TreeVerdict::LeadingSeparator:
      return {"it begins with a separator", "refused: the name begins with a separator"};
    case qdv::TreeVerdict::Drive:
      return {"it begins with a drive", "refused: the name begins with a drive"};
    case qdv::TreeVerdict::BadLevel:
      return {"it has an empty, . or .. directory level",
              "refused: the name has an empty, . or .. level"};
    case qdv::TreeVerdict::RefusedByHost:
      return {"a directory level of it is refused on this host",
              "refused: a level of the name is not a file name this host takes"};
  }
  return {"", ""};
}

std::string damaged_member_words(std::uint64_t available, std::uint64_t length) {
  return "damaged member: " + std::to_string(available) + " of its " + std::to_string(length) +
         " bytes could be read";
}

std::string not_a_directory_words(std::string_view level) {
  return "refused: " + std::string(level) + " is not a directory";
}

const char* const not_plain_file_words = "refused: something other than a plain file stands there";

std::string cannot_write_words(int host_error) {
  return "cannot write: " + qdv::describe_host_error(host_error);
}
