/*
 * Puts fixed phrases and the names they concern into one output buffer, so text keeps the order of
 * the calls. Member names come with a length because a stored name may fill its field with no zero
 * byte; archive paths are measured by strlen and must end in one.
 */
#include "qdvextract/messages.h"

#include <cstring>

#include "qdvextract/usage.h"

Messages::Messages() : out_(qdv::OutputBuffer::for_standard_output()) {}

void Messages::extracting(const unsigned char* name, std::size_t length) {
  out_.write("Extracting ");
  out_.name_line(name, length);
}

// Given the flattened name, where the other member messages show the stored one.
void Messages::cannot_write(const char* output_name, std::size_t length) {
  out_.write("Cannot write ");
  out_.name_line(output_name, length);
}

void Messages::damaged_member(const unsigned char* name, std::size_t length) {
  out_.write("Damaged member ");
  out_.name_line(name, length);
}

// The archive's path is the user's own word, shown on a terminal as a
// stored name is.
void Messages::cannot_read(const char* path) {
  out_.write("Cannot read ");
  out_.name_line(path, std::strlen(path));
}

void Messages::damaged_archive(const char* path) {
  out_.write("Damaged archive ");
  out_.name_line(path, std::strlen(path));
}

void Messages::memory_not_enough() { out_.line("Memory not enough", "", 0); }

void Messages::usage(const char* display_name) { print_usage(out_, display_name); }
