/*
 * Writes qdv's messages to standard error behind "qdv: ", and flushes standard output so that a
 * failed write is reported the same way.
 */
#include "diagnostics.h"

#include <cstdio>

void complain(const std::string& reason) { std::fprintf(stderr, "qdv: %s\n", reason.c_str()); }

void complain(const char* archive, const std::string& reason) {
  std::fprintf(stderr, "qdv: %s: %s\n", archive, reason.c_str());
}

void complain(const char* archive, const unsigned char* name, std::size_t length,
              const std::string& reason) {
  std::fprintf(stderr, "qdv: %s: ", archive);
  // Written by length, so the name needs no NUL at its end and may hold one.
  std::fwrite(name, 1, length, stderr);
  std::fprintf(stderr, ": %s\n", reason.c_str());
}

bool flush_or_complain(qdv::OutputBuffer& out) {
  if (out.flush()) return true;
  // A reader that has gone (`qdv list | head`) wants no word about it.
  if (!out.reader_went_away()) {
    complain("standard output: " + qdv::describe_host_error(out.error_code()));
  }
  return false;
}
