#pragma once

#include <string>
#include <string_view>

namespace qdv {

// Maps A-Z to a-z and leaves every other byte as it is; no locale takes part.
unsigned char fold_ascii_case(unsigned char byte);

// The bytes of `text`, each folded as above.
std::string fold_ascii_case(std::string_view text);

} // namespace qdv
