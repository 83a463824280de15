// The library's character sets for stored names: which names open one, a
// name of a code page taken both ways, and the conversions refused.
#include <gtest/gtest.h>

#include <string>

#include "qdv/name_charset.h"

namespace {

// Static builds carry no code page tables for the host's conversions.
bool host_has_code_pages() {
  qdv::NameCharset names;
  return names.open("CP1252") == qdv::CharsetOpen::Opened;
}

} // namespace

TEST(NameCharset, OnlyANamedSetThatTheHostKnowsOpens) {
  struct Case {
    const char* charset;
    qdv::CharsetOpen opened;
  };
  // An empty name would be the host's own set to iconv, not the archive's.
  const Case cases[] = {
      {"", qdv::CharsetOpen::Unknown},
      {"NO-SUCH-CHARSET", qdv::CharsetOpen::Unknown},
      {"CP1252", qdv::CharsetOpen::Opened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    if (c.opened == qdv::CharsetOpen::Opened && !host_has_code_pages()) continue;
    qdv::NameCharset names;
    EXPECT_EQ(names.open(c.charset), c.opened);
    EXPECT_EQ(names.converts(), c.opened == qdv::CharsetOpen::Opened);
  }
}

TEST(NameCharset, ACodePageNameIsShownAsUtf8AndStoredBack) {
  if (!host_has_code_pages()) GTEST_SKIP() << "this build's host has no code pages";
  qdv::NameCharset names;
  ASSERT_EQ(names.open("CP1252"), qdv::CharsetOpen::Opened);
  const unsigned char stored[] = {'c', 'a', 'f', 0xe9};
  std::string shown;
  ASSERT_EQ(names.to_display(stored, sizeof stored, shown), qdv::NameConversion::Converted);
  EXPECT_EQ(shown, "caf\xc3\xa9");
  std::string back;
  ASSERT_EQ(names.to_stored(shown, back), qdv::NameConversion::Converted);
  EXPECT_EQ(back, "caf\xe9");
  // A snowman, which the page cannot hold.
  EXPECT_EQ(names.to_stored("\xe2\x98\x83", back), qdv::NameConversion::NotInCharset);
}

TEST(NameCharset, ANameThatIsNotPrintableAsciiIsUnknown) {
  // iconv takes most of these for the locale's own set.
  const std::string names[] = {
      " ",
      "//TRANSLIT",
      "-",
      "\xFF",
      "UTF-8\xC3\xA9",
      "\xC3\xA9",
      "CP1252\n",
      "\tUTF-8",
      "UTF-8\x1B[7m",
      "CP\x7F"
      "1252",
      std::string("UTF-8\0", 6),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    qdv::NameCharset charset;
    EXPECT_EQ(charset.open(name), qdv::CharsetOpen::Unknown);
    EXPECT_FALSE(charset.converts());
  }
}

TEST(NameCharset, AConversionThatMakesAZeroByteIsRefused) {
  // Each makes zero bytes of ASCII, which a stored name cut at its first
  // would lose.
  for (const char* name : {"UTF-16", "UTF-16LE", "UTF-16BE", "UCS-2", "UTF-32", "UCS-4"}) {
    SCOPED_TRACE(name);
    qdv::NameCharset charset;
    // Static builds carry no tables for iconv.
    if (charset.open(name) != qdv::CharsetOpen::Opened) continue;
    std::string out;
    EXPECT_EQ(charset.to_stored("abc", out), qdv::NameConversion::ZeroByte);
  }
  // Stored bytes with no zero that decode to one.
  qdv::NameCharset utf7;
  if (utf7.open("UTF-7") != qdv::CharsetOpen::Opened) return;
  std::string out;
  const std::string stored = "a+AAA-b";
  EXPECT_EQ(
      utf7.to_display(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(), out),
      qdv::NameConversion::ZeroByte);
  EXPECT_EQ(utf7.to_stored("a+b", out), qdv::NameConversion::Converted);
  EXPECT_EQ(out, "a+-b");
}
