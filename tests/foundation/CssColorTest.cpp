/*
 * Checks which CSS colour texts parse, the colour and alpha they give, and that a rejected text
 * leaves both outputs as they were.
 */
#include "foundation/CssColor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(CssColor, AcceptedFormsGiveBgrColourAndAlpha) {
  struct Case {
    std::string text;
    uint32_t color;
    uint8_t alpha;
  };
  // Red sits in the lowest byte, so #123456 gives 0x563412. Short forms double each digit: 8
  // becomes 0x88. Channels are clamped and rounded: 300, -5, 127.5 become 255, 0, 128. Alpha up to
  // 1 is a fraction (0.5 * 255 rounds to 128); above that it counts to 255.
  const Case kCases[] = {
      {"#f00", 0x0000FF, 255},
      {"#0f08", 0x00FF00, 0x88},
      {"#123456", 0x563412, 255},
      {"  #AbCdEf\r\n", 0xEFCDAB, 255},
      {"#11223380", 0x332211, 0x80},
      {"rgb(255, 0, 0)", 0x0000FF, 255},
      {"RGB( 1 ,2, 3 )", 0x030201, 255},
      {"rgb(300,-5,127.5)", 0x8000FF, 255},
      {"rgba(0,0,255,0.5)", 0xFF0000, 128},
      {"rgba(0,0,0,1)", 0x000000, 255},
      {"rgba(0,0,0,200)", 0x000000, 200},
      {"rgba(0,0,0,999)", 0x000000, 255},
  };
  for (const auto& c : kCases) {
    uint32_t color = 0xDEAD;
    uint8_t alpha = 7;
    ASSERT_TRUE(ParseCssColor(c.text, &color, &alpha)) << c.text;
    EXPECT_EQ(color, c.color) << c.text;
    EXPECT_EQ(alpha, c.alpha) << c.text;
  }
}

TEST(CssColor, RejectedFormsLeaveOutputsUnchanged) {
  const char* kBad[] = {"",    "   ",      "#12",         "#12345",    "#1234567",   "#12g",
                        "red", "rgb(1,2)", "rgba(1,2,3)", "rgb(1,2,3", "hsl(1,2,3)", "#"};
  for (const char* text : kBad) {
    uint32_t color = 0xABCDEF;
    uint8_t alpha = 9;
    EXPECT_FALSE(ParseCssColor(text, &color, &alpha)) << text;
    EXPECT_EQ(color, 0xABCDEFu) << text;
    EXPECT_EQ(alpha, 9) << text;
  }
}

}  // namespace
