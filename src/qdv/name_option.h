#pragma once

// --names=CHARSET: stored names read in the archive's character set and
// shown, matched and written as UTF-8. One conversion for the whole run,
// handed to whatever reads or writes names.

#include <string>

#include "qdv/name_charset.h"

// Opens the conversion for `charset` (none when empty); says so and returns
// false when the host knows no such set (status 2).
bool open_names_or_complain(const std::string& charset, qdv::NameCharset& names);

// The stored name as the user sees it: converted, or its bytes when the set
// cannot decode it (the walk has reported it already).
std::string shown_name(const qdv::NameCharset& names, const std::string& stored);
