#pragma once

// Names whose FNV-1a hashes are the same, for the code that groups names by
// that hash (common/name_hash.h). They hold no capital and no separator, so
// they collide folded and flattened too. Found once by a search for
// collisions over 13-character names of a-z and 0-5 (Pollard's rho with
// distinguished points: some 2^32 hashes, half a minute on eight cores),
// and kept here as data.
//
// Text appended to both names of a pair keeps them alike, since they leave
// the hash in one state. The two pairs in `after_fnv_pair` start from that
// state: either name of `fnv_pair`, then either name of one of them, makes
// four names of one hash.

namespace fixture {

inline constexpr const char* fnv_pair[2] = {"lupayfycp3ccd", "5xh43sdvmhwlc"};

inline constexpr const char* after_fnv_pair[2][2] = {{"zbn3llyit4u0g", "tfz0b3d10jszp"},
                                                     {"35ordqdei01zg", "uftafmcokpnsg"}};

} // namespace fixture
