#pragma once

#include <string>
#include <string_view>

#include "qdv/layout.h"

// The bytes the format leaves uninterpreted, which the game that reads an
// archive may use: the header's but the entry count (bytes 0-511 and
// 516-519, in that order) and a record's after the length (264-279).
std::string header_uninterpreted(const qdv::ArchiveHeader& header);
// The record's, a view into it.
std::string_view record_uninterpreted(const qdv::EntryRecord& record);

bool all_zero(std::string_view bytes);
// Two lower-case hexadecimal digits a byte.
std::string as_hex(std::string_view bytes);
