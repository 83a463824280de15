/*
 * Feeds manifest lines to read_manifest_line and checks the kind of line it answers and, for a
 * good line, the digest and name it fills in. The first test goes over lines written by hand, with
 * marks, escapes, line ends and damage. The second runs the other way: needs_manifest_escape
 * decides the form of a line, manifest_escaped supplies the name where escaping is needed, and the
 * reader must give back the very name it started from.
 */
#include <gtest/gtest.h>

#include <string>

#include "read/manifest_line.h"

namespace {

const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
// Made by changing a byte, not by adding strings: GCC 12 warns falsely on
// that at -O3.
const std::string not_hex = [] {
  std::string changed = digest;
  changed[0] = 'g';
  return changed;
}();

} // namespace

TEST(ManifestLine, ReadAsSha256sumWritesIt) {
  struct Case {
    const char* what;
    std::string text;
    bool crlf_ends;
    ManifestRead read;
    std::string name;
  };
  const Case cases[] = {
      {"text mark", digest + "  dir/abc", false, ManifestRead::Line, "dir/abc"},
      {"binary mark", digest + " *dir/abc", false, ManifestRead::Line, "dir/abc"},
      {"upper-case digits", upper + "  a", false, ManifestRead::Line, "a"},
      {"spaces kept in the name", digest + "   a b ", false, ManifestRead::Line, " a b "},
      {"a backslash of an unescaped line is itself", digest + "  DIR\\n", false, ManifestRead::Line,
       "DIR\\n"},
      {"escaped newline", "\\" + digest + "  LINE\\nBREAK", false, ManifestRead::Line,
       "LINE\nBREAK"},
      {"escaped carriage return", "\\" + digest + "  CR\\r", false, ManifestRead::Line, "CR\r"},
      {"escaped backslash", "\\" + digest + "  DIR\\\\A\\n", false, ManifestRead::Line, "DIR\\A\n"},
      {"a name's own last CR", digest + "  CR\r", false, ManifestRead::Line, "CR\r"},
      {"a CR LF line end", digest + "  CR\r", true, ManifestRead::Line, "CR"},
      {"only one CR is the line end's", digest + "  CR\r\r", true, ManifestRead::Line, "CR\r"},
      {"an escaped line's last CR is its end", "\\" + digest + "  CR\\r\r", false,
       ManifestRead::Line, "CR\r"},
      {"empty", "", false, ManifestRead::Blank, ""},
      {"a lone CR", "\r", false, ManifestRead::Blank, ""},
      {"an escape sha256sum never writes", "\\" + digest + "  a\\tb", false,
       ManifestRead::Malformed, ""},
      {"a backslash that ends the name", "\\" + digest + "  a\\", false, ManifestRead::Malformed,
       ""},
      {"no name", digest + "  ", false, ManifestRead::Malformed, ""},
      {"one digit short", digest.substr(1) + "  a", false, ManifestRead::Malformed, ""},
      {"not a digit", not_hex + "  a", false, ManifestRead::Malformed, ""},
      {"a tab for the space", digest + "\t a", false, ManifestRead::Malformed, ""},
      {"a lone backslash", "\\", false, ManifestRead::Malformed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManifestLine line;
    EXPECT_EQ(read_manifest_line(c.text, c.crlf_ends, line), c.read);
    // For a blank or malformed line only the answer counts; what the reader leaves in `line` is
    // not checked.
    if (c.read != ManifestRead::Line) continue;
    // The upper-case row is compared with the lower-case digest too, so the reader has to fold the
    // digits.
    EXPECT_EQ(line.digest, digest);
    EXPECT_EQ(line.name, c.name);
  }
}

TEST(ManifestLine, OnlyANameThatWouldBreakItsLineIsEscapedAndItReadsBack) {
  struct Case {
    std::string name;
    bool escaped;
  };
  // In an escaped name a backslash must be escaped as well: the row of backslash, newline,
  // backslash, r would otherwise read back with a carriage return at its end. Alone, as in
  // back\slash, a backslash needs no escape.
  const Case cases[] = {
      {"plain/name.txt", false},      {"tab\there", false},   {"back\\slash", false},
      {"LINE\nBREAK", true},          {"ENDS IN CR\r", true}, {"\\\n\\r", true},
      {std::string(255, '\n'), true}, {"\r\r\n\\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_manifest_escape(c.name), c.escaped);
    std::string text =
        c.escaped ? "\\" + digest + "  " + manifest_escaped(c.name) : digest + "  " + c.name;
    EXPECT_EQ(text.find_first_of("\n"), std::string::npos);
    // With crlf_ends the added CR belongs to the line end and must go, while the CR that ends
    // "ENDS IN CR" must survive, which it can only as an escape.
    for (bool crlf_ends : {false, true}) {
      ManifestLine line;
      std::string ended = text;
      if (crlf_ends) ended += '\r';
      ASSERT_EQ(read_manifest_line(ended, crlf_ends, line), ManifestRead::Line);
      EXPECT_EQ(line.name, c.name);
    }
  }
}
