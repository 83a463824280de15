/*
 * Runs the fold over all 256 byte values: 'A' to 'Z' move up by 32, others stay.
 */
#include <gtest/gtest.h>

#include "qdv/ascii_case.h"

using namespace qdv;

TEST(FoldAsciiCase, LowersOnlyCapitalsAToZ) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    int expected = (byte >= 'A' && byte <= 'Z') ? byte + 32 : byte;
    EXPECT_EQ(fold_ascii_case(static_cast<unsigned char>(byte)), expected);
  }
}
