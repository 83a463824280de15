#pragma once

#include <cstdint>
#include <string>

// A size as ls -lh and du -h show it: bytes below 1024, else the number of
// K, M, G, T, P or E (powers of 1024) rounded up, with one decimal below 10:
// "34", "1.1K", "12M".
std::string human_size(std::uint64_t bytes);
