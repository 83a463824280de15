#pragma once

#include <cstdint>
#include <string_view>

#include "commands.h"
#include "frontend/output_buffer.h"
#include "qdv/name_charset.h"

// What an edit did to each member it touched, on standard output: with -v
// a line as zip words it ("adding: NAME", "updating: NAME", "deleting:
// NAME"), with --json one object a line ({"change":"added","name":...,
// "length":N}); nothing otherwise. Names are shown in the set of --names.
class EditReport {
public:
  enum class Change { Added, Replaced, Deleted };

  EditReport(const CommandOptions& options, const qdv::NameCharset& names);

  // The member stored as `stored`, of `length` bytes, and what became of it.
  void member(Change change, std::string_view stored, std::uint64_t length);
  // Hands the lines on; false, said, when standard output refused them.
  bool finish();

private:
  bool verbose_;
  bool json_;
  const qdv::NameCharset& names_;
  qdv::OutputBuffer out_;
};
