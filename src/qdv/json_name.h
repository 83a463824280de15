#pragma once

#include <cstddef>
#include <string>

// Appends the stored name as JSON members: "name" always, as valid UTF-8 with
// each byte that is not part of a valid sequence shown as U+FFFD, and, for
// such names only, "name_hex" with every byte in hexadecimal, so that no
// name is lost.
void append_json_name(std::string& out, const unsigned char* name, std::size_t length);

// Appends `"key":"text"`, the text's bytes as valid UTF-8 as above (each
// byte of no valid sequence as U+FFFD), for words that may quote names.
void append_json_text(std::string& out, const char* key, const unsigned char* text,
                      std::size_t length);
