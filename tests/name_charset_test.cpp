#include <gtest/gtest.h>

#include <string>

#include "qdv/name_charset.h"

using namespace qdv;

TEST(NameCharset, ANameThatIsNotPrintableAsciiIsUnknown) {
  // iconv takes most of these for the locale's own set.
  const std::string names[] = {
      "",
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
    NameCharset charset;
    EXPECT_EQ(charset.open(name), CharsetOpen::Unknown);
    EXPECT_FALSE(charset.converts());
  }
}

TEST(NameCharset, AConversionThatMakesAZeroByteIsRefused) {
  // Each makes zero bytes of ASCII, which a stored name cut at its first
  // would lose.
  for (const char* name : {"UTF-16", "UTF-16LE", "UTF-16BE", "UCS-2", "UTF-32", "UCS-4"}) {
    SCOPED_TRACE(name);
    NameCharset charset;
    // Static builds carry no tables for iconv.
    if (charset.open(name) != CharsetOpen::Opened) continue;
    std::string out;
    EXPECT_EQ(charset.to_stored("abc", out), NameConversion::ZeroByte);
  }
  // Stored bytes with no zero that decode to one.
  NameCharset utf7;
  if (utf7.open("UTF-7") != CharsetOpen::Opened) return;
  std::string out;
  const std::string stored = "a+AAA-b";
  EXPECT_EQ(
      utf7.to_display(reinterpret_cast<const unsigned char*>(stored.data()), stored.size(), out),
      NameConversion::ZeroByte);
  EXPECT_EQ(utf7.to_stored("a+b", out), NameConversion::Converted);
  EXPECT_EQ(out, "a+-b");
}
