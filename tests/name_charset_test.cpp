// The library's character sets for stored names: which names open one, and
// a name of a code page taken both ways.
#include <gtest/gtest.h>

#include <string>

#include "qdv/name_charset.h"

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
    qdv::NameCharset names;
    EXPECT_EQ(names.open(c.charset), c.opened);
    EXPECT_EQ(names.converts(), c.opened == qdv::CharsetOpen::Opened);
  }
}

TEST(NameCharset, ACodePageNameIsShownAsUtf8AndStoredBack) {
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
