// qdv check's quick look at a plain name: whatever it calls safe, the
// rules of extraction find safe too, and it is quick on the names most
// archives hold.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qdv/check/member_findings.h"

namespace {

bool plain(const std::string& name) {
  return plainly_safe(reinterpret_cast<const unsigned char*>(name.data()), name.size(), false);
}

std::string reason(const std::string& name) {
  std::string flat;
  return unsafe_reason(reinterpret_cast<const unsigned char*>(name.data()), name.size(), flat);
}

} // namespace

TEST(PlainNames, WhatTheQuickLookPassesTheRulesPass) {
  // Levels near every rule: devices in either case and with what may
  // follow them, dots, spaces, drives, refused bytes, a superscript digit.
  const std::vector<std::string> levels = {
      "CON",     "con",     "Aux",      "nul",         "PRN",     "COM1", "lpt9",      "COM0",
      "CONIN$",  "conout$", "COM\xB9",  "LPT\xC2\xB2", "CON.TXT", "nul.", "AUX .x",    "COMA",
      "CONS",    "NULL",    "AU",       "PR",          "A",       "x.",   ".",         "..",
      "...",     "a b",     "a ",       "C:",          "c:x",     "a:b",  "a*b",       "a?b",
      "a|b",     "a\"b",    "a<b",      "a>b",         "\x01",    "\x7f", "\xe9t\xe9", "MAPS",
      "tiles_1", "F-0.DAT", ".hidden",  "a..b",        "_",       "-",    "0",         "LPT",
      "COM",     "LPT1x",   "NPCDATA2", "CONTENT",     "ANIMS5"};
  const std::vector<std::string> separators = {"\\", "/", "\\\\", ""};
  std::mt19937 random(20270101);
  std::size_t passed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    int parts = 1 + static_cast<int>(random() % 3);
    for (int p = 0; p < parts; ++p) {
      if (p > 0) name += separators[random() % separators.size()];
      name += levels[random() % levels.size()];
    }
    if (random() % 8 == 0) name = separators[random() % 2] + name;
    if (random() % 8 == 0) name += separators[random() % 2];
    if (!plain(name)) continue;
    ++passed;
    EXPECT_EQ(reason(name), "") << name;
  }
  // The look says safe often enough to be worth having.
  EXPECT_GT(passed, 2000u);
}

TEST(PlainNames, AGameArchivesNamesTakeTheQuickLook) {
  for (const char* name : {"TILES\\GRASS01.STI", "maps/b9_a.dat", "NPCDATA2\\MAPS1\\F0000000.DAT",
                           "ANIMS5\\FACES4\\F0499999.EDT", "LPT12", "CONSOLE.TXT", "x.tar.gz"}) {
    EXPECT_TRUE(plain(name)) << name;
  }
  for (const char* name :
       {"", "\\x", "a\\\\b", "a.\\b", "a\\", "AUX.DAT", "dir\\Com1", "a b", "C:\\x", "x\\..\\y"}) {
    EXPECT_FALSE(plain(name)) << name;
  }
}

TEST(PlainNames, OnlyLettersDigitsAndFourMarksArePlainBytes) {
  // Each byte in every place of a word, beside plain ones: the bytes next
  // to the letters' ranges and those of the high half are none of them.
  // (Separators split levels, and are looked at above.)
  for (int byte = 1; byte < 256; ++byte) {
    unsigned char c = static_cast<unsigned char>(byte);
    if (c == '/' || c == '\\') continue;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool expected = letter || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    for (std::size_t at = 0; at < 9; ++at) {
      std::string name = "xy0_abcdeX";
      name[at] = static_cast<char>(c);
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << at);
      EXPECT_EQ(plain(name), expected);
    }
  }
}
