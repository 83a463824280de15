#pragma once

namespace qdv {

// Maps A-Z to a-z and leaves every other byte as it is; no locale takes part.
unsigned char fold_ascii_case(unsigned char byte);

} // namespace qdv
