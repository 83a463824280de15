#pragma once

// What qdv says on standard error, always as "qdv: WHAT: reason".

#include <cstddef>
#include <string>

#include "frontend/output_buffer.h"

// "qdv: REASON"
void complain(const std::string& reason);
// "qdv: ARCHIVE: REASON"
void complain(const char* archive, const std::string& reason);
// "qdv: ARCHIVE: NAME: REASON", the stored name as its bytes.
void complain(const char* archive, const unsigned char* name, std::size_t length,
              const std::string& reason);

// A warning: said as complain() says it, unless warnings are hidden
// (--quiet). What it warns of still counts in the run's status.
void warn(const std::string& reason);
void warn(const char* archive, const std::string& reason);
void warn(const char* archive, const unsigned char* name, std::size_t length,
          const std::string& reason);
// From here on, warn() says nothing.
void hide_warnings();

// What is said of a copy a killed run left under a hidden name, removed.
inline constexpr const char* leftover_removed =
    "removed: a copy left by a run that ended before it took its name";
// What is said of the hidden tree a killed extraction into a new directory
// left beside it, removed.
inline constexpr const char* tree_leftover_removed =
    "removed: a tree left by a run that ended before it put the tree in place";

// Hands on standard output; says why not (quietly for a reader that left).
bool flush_or_complain(qdv::OutputBuffer& out);
