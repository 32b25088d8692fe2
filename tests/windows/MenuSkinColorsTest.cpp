/*
 * Checks how a menu's colours are worked out from optional skin values and, for an unskinned menu,
 * from the dialog palette. A skin's style sheet is read into a MenuSkinInput, where a missing
 * colour is an empty optional, and ResolveMenuSkinColors turns that into a full MenuSkinColors or
 * returns false when there is nothing to build on. The early tests fill the input by hand, the
 * last two go through the sheet parser. Colours in code are 0x00BBGGRR, while the sheets use
 * #RRGGBB, so red and blue swap places between the two.
 */
#include "windows/MenuSkinColors.h"

#include <gtest/gtest.h>

#include <optional>

#include "windows/DialogTheme.h"

namespace {

// The weights add up to 100, so a grey's luma equals its channel value: 0x8B gives 139 and is
// dark, 0x8C gives 140 and is light.
TEST(MenuSkinColorsTest, DarkRuleUsesIntegerLuma) {
  struct Case {
    uint32_t color;
    bool dark;
  };
  // 0x00BBGGRR; (30R + 59G + 11B) / 100 < 140.
  const Case cases[] = {
      {0x000000, true},   {0xFFFFFF, false}, {0x8C8C8C, false},  // 140 exactly is light
      {0x8B8B8B, true},   {0x0000FF, true},                       // pure red: 76
      {0x00FF00, false},                                          // pure green: 150
  };
  for (const Case& c : cases) EXPECT_EQ(IsDarkColor(c.color), c.dark) << std::hex << c.color;
}

// One given colour is enough to derive the other with contrast: black text gets the light 0xF5F5F5
// behind it, white text the dark 0x221E1E. A loaded image alone gives the dark pair, and with no
// input at all the menu is not skinned.
TEST(MenuSkinColorsTest, BackgroundAndTextDefaults) {
  struct Case {
    std::optional<uint32_t> bg;
    std::optional<uint32_t> fg;
    bool image;
    bool skinned;
    uint32_t wantBg;
    uint32_t wantFg;
  };
  const Case cases[] = {
      {0x123456, 0x654321, false, true, 0x123456, 0x654321},
      {0x000000, std::nullopt, false, true, 0x000000, 0xF0F0F0},
      {0xFFFFFF, std::nullopt, false, true, 0xFFFFFF, 0x202020},
      {std::nullopt, 0x000000, false, true, 0xF5F5F5, 0x000000},
      {std::nullopt, 0xFFFFFF, false, true, 0x221E1E, 0xFFFFFF},
      {std::nullopt, std::nullopt, true, true, 0x221E1E, 0xF0F0F0},
      {std::nullopt, std::nullopt, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    MenuSkinInput in;
    in.background = c.bg;
    in.text = c.fg;
    in.backdropLoaded = c.image;
    MenuSkinColors out;
    ASSERT_EQ(ResolveMenuSkinColors(in, &out), c.skinned);
    // A false result promises nothing about out, so the zeros in the last row are never compared.
    if (!c.skinned) continue;
    EXPECT_EQ(out.background, c.wantBg);
    EXPECT_EQ(out.text, c.wantFg);
    EXPECT_EQ(out.checkMark, out.text);
    // The third argument is the share of the way from text to background. Text 0xF0 on black gives
    // 240 * 0.45 = 108 a channel here, and about 67 for the fainter separator.
    EXPECT_EQ(out.disabledText, LerpColor(out.text, out.background, 0.55));
    EXPECT_EQ(out.separator, LerpColor(out.text, out.background, 0.72));
    EXPECT_EQ(out.hotText, IsDarkColor(out.hotBackground) ? 0xFFFFFFu : 0x101010u);
  }
}

TEST(MenuSkinColorsTest, GivenColoursWinAndHotMixesTheAccent) {
  MenuSkinInput in;
  in.background = 0x000000;
  in.accent = 0x0000FF;
  MenuSkinColors out;
  ASSERT_TRUE(ResolveMenuSkinColors(in, &out));
  EXPECT_EQ(out.hotBackground, 0x00006Bu);  // 255 * 0.42 = 107.1
  // The accent is still set, so this shows that a given hot background replaces the mix.
  in.hotBackground = 0xEEEEEE;
  in.hotText = 0x00FF00;
  in.disabledText = 0x111111;
  in.separator = 0x222222;
  ASSERT_TRUE(ResolveMenuSkinColors(in, &out));
  EXPECT_EQ(out.hotBackground, 0xEEEEEEu);
  EXPECT_EQ(out.hotText, 0x00FF00u);
  EXPECT_EQ(out.disabledText, 0x111111u);
  EXPECT_EQ(out.separator, 0x222222u);
}

// Case and surrounding spaces are ignored, and an unknown word such as "tile" falls back to Cover.
TEST(MenuSkinColorsTest, BackdropFitKeywordsIgnoreCase) {
  struct Case {
    const char* text;
    MenuBackdropFit fit;
  };
  const Case cases[] = {
      {"contain", MenuBackdropFit::Contain}, {"LETTERBOX", MenuBackdropFit::Contain},
      {"Fill", MenuBackdropFit::Stretch},    {"stretch", MenuBackdropFit::Stretch},
      {"cover", MenuBackdropFit::Cover},     {"tile", MenuBackdropFit::Cover},
      {"", MenuBackdropFit::Cover},          {" contain ", MenuBackdropFit::Contain},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseMenuBackdropFit(c.text), c.fit) << c.text;
}

TEST(MenuSkinColorsTest, PlainMenusUseTheDialogPalette) {
  for (bool dark : {false, true}) {
    const DialogPalette p = DialogPaletteFor(dark);
    const MenuSkinColors c = PlainMenuColors(dark);
    EXPECT_EQ(c.background, p.background);
    EXPECT_EQ(c.text, p.text);
    EXPECT_EQ(c.disabledText, p.disabledText);
    EXPECT_EQ(IsDarkColor(c.background), dark);
  }
}

}  // namespace

#include "skin/SkinPackage.h"

namespace {

TEST(MenuSkinColorsTest, SkinValuesThatAreNotColoursCountAsAbsent) {
  SkinPackage package;
  ASSERT_TRUE(package.sheet.Parse(
      ":root { --menu-bg: not-a-colour; --menu-fg: #000000; --menu-separator: 12px;"
      " --menu-backdrop-fit: LETTERBOX; }"));
  std::string fit;
  const MenuSkinInput in = ReadMenuSkinInput(package, 0x00FF00, false, &fit);
  EXPECT_FALSE(in.background.has_value());
  EXPECT_FALSE(in.separator.has_value());
  MenuSkinColors c;
  ASSERT_TRUE(ResolveMenuSkinColors(in, &c));
  // The unreadable background was dropped, so it is derived from the black text as if the sheet
  // had never named it.
  EXPECT_EQ(c.text, 0x000000u);
  EXPECT_EQ(c.background, 0xF5F5F5u);
  EXPECT_EQ(c.separator, LerpColor(c.text, c.background, 0.72));
  EXPECT_EQ(c.fit, MenuBackdropFit::Contain);

  SkinPackage bare;
  ASSERT_TRUE(bare.sheet.Parse(":root { --menu-bg: nope; }"));
  EXPECT_FALSE(ResolveMenuSkinColors(ReadMenuSkinInput(bare, 0, false, &fit), &c));
}

// Menus are opaque windows: a translucent colour (the built-in skin's "#3DB4892E" wash) is laid
// over the menu's background instead of being taken at full strength.
TEST(MenuSkinColorsTest, TranslucentColoursAreLaidOverTheBackground) {
  SkinPackage package;
  ASSERT_TRUE(package.sheet.Parse(
      ":root { --menu-bg: #102030; --menu-fg: #E0E0E0; --menu-hot-bg: #3DB4892E;"
      " --menu-separator: #FFFFFF; }"));
  std::string fit;
  const MenuSkinInput in = ReadMenuSkinInput(package, 0, false, &fit);
  // Stops the test on a missing value, since dereferencing an empty optional below would be
  // undefined. The alpha 0x2E is 46 / 255, about 0.18, so blue moves from 48 towards 137 and ends
  // near 64.
  ASSERT_TRUE(in.background && in.hotBackground && in.separator);
  // 0x00BBGGRR: #102030 is 0x302010, #3DB489 is 0x89B43D.
  EXPECT_EQ(*in.hotBackground, LerpColor(0x302010, 0x89B43D, 0x2E / 255.0));
  EXPECT_EQ(*in.separator, 0xFFFFFFu);  // opaque: as given
}

}  // namespace
