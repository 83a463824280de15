/*
 * Turns each touched member into one line, as JSON or plain words, and gathers the lines in an
 * output buffer. A caller learns whether they reached standard output only from finish().
 */
#include "edit/edit_report.h"

#include <string>

#include "frontend/diagnostics.h"
#include "json_name.h"
#include "name_option.h"

EditReport::EditReport(const CommandOptions& options, const qdv::NameCharset& names)
    : verbose_(options.verbose), json_(options.json), names_(names),
      out_(qdv::OutputBuffer::for_standard_output()) {}

void EditReport::member(Change change, std::string_view stored, std::uint64_t length) {
  if (!verbose_ && !json_) return;
  std::string name = shown_name(names_, std::string(stored));
  if (json_) {
    // Change's value is the index, so both word arrays must keep the enum's order: Replaced is 1,
    // giving "replaced" here and "updating: " below.
    const char* words[] = {"added", "replaced", "deleted"};
    std::string line = std::string("{\"change\":\"") + words[static_cast<int>(change)] + "\",";
    append_json_name(line, reinterpret_cast<const unsigned char*>(name.data()), name.size());
    line += ",\"length\":" + std::to_string(length) + "}\n";
    out_.write(line.data(), line.size());
    return;
  }
  const char* words[] = {"adding: ", "updating: ", "deleting: "};
  std::string_view word = words[static_cast<int>(change)];
  out_.write(word.data(), word.size());
  out_.name_line(name.data(), name.size());
}

bool EditReport::finish() { return flush_or_complain(out_); }
