#pragma once

#include <cstdint>
#include <string>

// How create, update and delete word what the format cannot hold, with the
// limits the layout sets.

// "refused: a stored name of BYTES bytes (at most 255 fit)".
std::string name_too_long_words(std::uint64_t bytes);

// A member of `length` bytes, more than its length field holds.
std::string member_too_large_words(std::uint64_t length);

// A member that would end the archive's members at `end`, starting past
// what the offset field holds.
std::string archive_too_large_words(std::uint64_t end);
