#pragma once

#include <cstddef>

#include "frontend/output_buffer.h"

// Everything qdvextract says, on standard output and through one buffer:
// the listing, the messages, and the usage text.
class Messages {
public:
  Messages();

  // Inline: a listing makes a million of these calls.
  void listed(const unsigned char* name, std::size_t length) { out_.name_line(name, length); }
  void extracting(const unsigned char* name, std::size_t length);
  void cannot_write(const char* output_name, std::size_t length);
  void damaged_member(const unsigned char* name, std::size_t length);
  void cannot_read(const char* path);
  void damaged_archive(const char* path);
  void memory_not_enough();
  void usage(const char* display_name);

  // Hands on what is held; false once any write has failed.
  bool flush() { return out_.flush(); }
  bool failed() const { return out_.failed(); }

private:
  qdv::OutputBuffer out_;
};
