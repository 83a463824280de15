/*
 * Puts a figure from the caller beside the layout's own limit, so that the words follow the limit;
 * whether it is passed is for the caller to check.
 */
#include "frontend/plan_refusal_words.h"

#include "qdv/layout.h"

std::string name_too_long_words(std::uint64_t bytes) {
  return "refused: a stored name of " + std::to_string(bytes) + " bytes (at most " +
         std::to_string(qdv::longest_stored_name) + " fit)";
}

std::string member_too_large_words(std::uint64_t length) {
  return "refused: " + std::to_string(length) + " bytes, more than a member holds (" +
         std::to_string(qdv::largest_field_value) + ")";
}

// `end` is where the members would end, but the limit bears on where one starts.
std::string archive_too_large_words(std::uint64_t end) {
  return "refused: the archive would be more than " + std::to_string(end) +
         " bytes, and members must start within its first " +
         std::to_string(qdv::largest_field_value);
}
