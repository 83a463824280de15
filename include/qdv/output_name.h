#pragma once

#include <cstddef>
#include <string>

namespace qdv {

// Makes the output name of a stored name: every backslash and slash becomes an
// underscore, so directory levels become part of the file name and the file
// lands in the current directory. Returns false when the host would refuse the
// result or give it another meaning ("", ".", ".."); `output_name` is filled
// either way, for the message.
bool flatten_entry_name(const unsigned char* stored_name, std::size_t length,
                        std::string& output_name);

} // namespace qdv
