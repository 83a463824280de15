#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qdv {

// Whether the whole stored name matches the glob `pattern`: `*` matches any
// run of bytes, separators included, `?` any one byte, `[...]` one byte of a
// set (ranges such as `a-f`; `!` or `^` first takes the complement). Letters
// A-Z match either case, and `/` and `\` each match either separator. There
// is no escape character: `[*]` matches a star.
bool name_matches_pattern(std::string_view pattern, const unsigned char* name, std::size_t length);

// Whether `pattern` selects the stored name: it matches the whole name, or
// one of its directories (the levels before a separator, with or without
// that separator), so that `MAPS` or `maps/a1/` selects every member beneath
// that directory, as an archiver selects what is beneath a directory named.
bool pattern_selects_name(std::string_view pattern, const unsigned char* name, std::size_t length);

// Whether one of `patterns` matches the stored name, or the name of one of
// its directories (the name up to a separator): what an exclusion leaves
// out, a directory with everything beneath it.
bool name_or_directory_matches(const std::vector<std::string>& patterns, const unsigned char* name,
                               std::size_t length);

// Whether the stored name is `wanted`, compared as above but with no
// wildcards.
bool name_equals(std::string_view wanted, const unsigned char* name, std::size_t length);

// The name as name_equals() compares it (A-Z folded, each `/` a `\`), for
// looking names up in a table: two names are equal when their keys are.
std::string name_key(std::string_view name);

// A hash of name_key(name), made without the key, for a table of names
// looked up as above: SipHash-2-4 under a key drawn once a process, so that
// no archive's names can be made to crowd one place of a table. It differs
// from run to run: a table holds it, a file never does.
std::uint64_t name_key_hash(std::string_view name);

} // namespace qdv
