// qdv check: reads the table and every member's bounds, and reports what
// would hurt a reader or an extraction, one line each on standard output.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive_walk.h"
#include "check/check_members.h"
#include "check/member_findings.h"
#include "commands.h"
#include "frontend/diagnostics.h"
#include "frontend/status.h"
#include "frontend/verdict_words.h"
#include "json_name.h"
#include "name_option.h"
#include "platform/host.h"
#include "qdv/output_name.h"

namespace {

// Findings as lines of standard output, counted: "NAME: finding", or with
// --json one object a line.
class Findings : public FindingSink {
public:
  // Names come as stored, and are shown in the set of --names when one is
  // given (the finding's own words are ASCII, which every such set holds).
  Findings(qdv::OutputBuffer& out, const qdv::NameCharset& names, bool json)
      : out_(out), names_(names), json_(json) {}
  // A finding may quote other stored names, so it is shown as a name is.
  void add(std::string_view name, std::string_view finding) override {
    ++count_;
    if (json_) {
      std::string shown = converted(name);
      std::string line = "{";
      append_json_name(line, reinterpret_cast<const unsigned char*>(shown.data()), shown.size());
      line += ",";
      shown = converted(finding);
      append_json_text(line, "finding", reinterpret_cast<const unsigned char*>(shown.data()),
                       shown.size());
      line += "}\n";
      out_.write(line.data(), line.size());
      return;
    }
    show(name);
    out_.write(": ", 2);
    show(finding);
    out_.write("\n", 1);
  }
  void stop_if_interrupted() override {
    if (!qdv::platform::interrupt_requested()) return;
    out_.flush();
    qdv::platform::end_as_interrupted();
  }
  // A finding about the file itself, under its path as given.
  void add_about_file(const char* path, std::string_view finding) {
    ++count_;
    if (json_) {
      std::string line = "{";
      append_json_text(line, "file", reinterpret_cast<const unsigned char*>(path),
                       std::string_view(path).size());
      line += ",";
      append_json_text(line, "finding", reinterpret_cast<const unsigned char*>(finding.data()),
                       finding.size());
      line += "}\n";
      out_.write(line.data(), line.size());
      return;
    }
    out_.name(path, std::string_view(path).size());
    out_.write(": ", 2);
    out_.name(finding.data(), finding.size());
    out_.write("\n", 1);
  }
  std::uint64_t count() const { return count_; }

private:
  std::string converted(std::string_view text) const {
    return names_.converts() ? shown_name(names_, std::string(text)) : std::string(text);
  }
  void show(std::string_view text) {
    if (names_.converts()) {
      std::string shown = converted(text);
      out_.name(shown.data(), shown.size());
    } else {
      out_.name(text.data(), text.size());
    }
  }

  qdv::OutputBuffer& out_;
  const qdv::NameCharset& names_;
  bool json_;
  std::uint64_t count_ = 0;
};

} // namespace

int run_check(const CommandOptions& options) {
  qdv::NameCharset names;
  if (!open_names_or_complain(options.name_charset, names)) return status_trouble;
  qdv::OutputBuffer out = qdv::OutputBuffer::for_standard_output();
  // Names as stored, as the comparisons read them; the findings convert them.
  ArchiveWalk walk({}, &out);
  if (!walk.open_file(options.archive)) return status_trouble;
  const qdv::ArchiveFile& archive = walk.archive();
  Findings findings(out, names, options.json);
  // The other commands take such a file for an archive of no members, as
  // qdvextract always has; whatever made it, it is no archive.
  if (std::string finding = short_file_finding(archive.length); !finding.empty()) {
    findings.add_about_file(archive.path, finding);
    flush_or_complain(out);
    return status_incomplete;
  }
  if (!walk.open_table()) return status_trouble;
  const qdv::TableLocation table = walk.reader().location();

  qdv::Entry entry;
  // Used again from member to member: most members have nothing to show.
  MemberScratch scratch;
  // First what each member shows alone, in table order, as the
  // comparisons take what they need of it from the same read.
  MemberComparisons comparisons(archive, table);
  while (walk.next(entry)) {
    report_member_alone(entry, table, archive.length, names, findings, scratch);
    comparisons.add(entry);
  }
  if (walk.finish(status_done) != status_done) {
    flush_or_complain(out);
    return status_trouble;
  }

  // Then what members show against each other.
  if (!comparisons.report(findings)) {
    flush_or_complain(out);
    complain(archive.path, "damaged archive: the entry table could not be read to its end");
    return status_trouble;
  }

  bool delivered = flush_or_complain(out);
  if (!delivered) return status_incomplete;
  return findings.count() == 0 ? status_done : status_incomplete;
}
