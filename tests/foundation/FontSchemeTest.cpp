/*
 * Checks how font schemes are read from JSON, cleaned up, tied to skins and compared, and how font
 * paths and display elements are resolved. The rule behind the scheme tests is that a skin belongs
 * to at most one scheme, with ids matched without regard to case. Reading applies the same
 * clean-up that NormalizeSkinFontSchemes does on its own, and AssignSkinToFontScheme keeps the
 * rule when a skin moves.
 */
#include "foundation/FontScheme.h"

#include <gtest/gtest.h>

#include "foundation/AppDataDir.h"
#include "platform/sys/Clock.h"

namespace {

TEST(FontScheme, ReadNormalisesIdsAndFillsDefaults) {
  // Fixes the id made for a scheme that has none: the clock value divided by a million gives
  // "scheme-5000".
  zsys::VirtualClock clock(5'000'000'000);
  zsys::ScopedClock scope(clock);
  const char* text = R"({
    "skinFontSchemes": [
      {"skinIds": [" Dark ", "Blue", "blue", ""],
       "titleFontFamily": "Serif", "titleHasFont": false,
       "trackFontFile": "fonts\\t.ttf",
       "listHasColor": false, "listColor": "#11223344",
       "lyricsHasColor": true,
       "lcdColor": "bogus"},
      {"id": "scheme-2", "name": "Night", "skinIds": ["dark", "Other"]}
    ]})";
  std::vector<SkinFontScheme> schemes;
  ASSERT_TRUE(ReadSkinFontSchemes(text, schemes));
  ASSERT_EQ(schemes.size(), 2u);
  EXPECT_EQ(schemes[0].id, "scheme-5000");
  EXPECT_EQ(schemes[0].name, u"Scheme");
  // Ids are trimmed, empty ones dropped, and of "Blue" and "blue" the first spelling stays.
  EXPECT_EQ(schemes[0].skinIds, (std::vector<std::u16string>{u"Dark", u"Blue"}));
  // "dark" is already taken by the first scheme's "Dark", so the later scheme loses it.
  EXPECT_EQ(schemes[1].skinIds, (std::vector<std::u16string>{u"Other"}));

  const auto& title = schemes[0].Override(FontRoleGroup::Title);
  // A family or file that is present outweighs a false or absent flag; the same holds for the list
  // colour below.
  EXPECT_TRUE(title.HasFont);
  EXPECT_EQ(title.FontFamily, u"Serif");
  EXPECT_TRUE(schemes[0].Override(FontRoleGroup::Track).HasFont);
  EXPECT_EQ(schemes[0].Override(FontRoleGroup::Track).FontFile, u"fonts\\t.ttf");
  const auto& list = schemes[0].Override(FontRoleGroup::List);
  EXPECT_TRUE(list.HasColor);
  // "#11223344" is read as red, green, blue, alpha. The colour is stored with red in the lowest
  // byte, hence 0x332211 and a separate alpha of 0x44.
  EXPECT_EQ(list.Color, 0x332211u);
  EXPECT_EQ(list.Alpha, 0x44);
  const auto& lyrics = schemes[0].Override(FontRoleGroup::Lyrics);
  EXPECT_TRUE(lyrics.HasColor);
  // A flag without a colour falls back to white, while an unreadable colour without a flag leaves
  // the override off.
  EXPECT_EQ(lyrics.Color, 0xFFFFFFu);
  EXPECT_FALSE(schemes[0].Override(FontRoleGroup::Lcd).HasColor);

  // Without the array the call fails and also empties the vector, so schemes from the earlier read
  // do not linger.
  EXPECT_FALSE(ReadSkinFontSchemes(R"({"other": 1})", schemes));
  EXPECT_TRUE(schemes.empty());
}

TEST(FontScheme, NormaliseReportsChangesOnlyWhenSomethingMoved) {
  std::vector<SkinFontScheme> schemes(2);
  schemes[0].skinIds = {u" Dark "};
  schemes[1].skinIds = {u"dark"};
  EXPECT_TRUE(NormalizeSkinFontSchemes(schemes));
  EXPECT_EQ(schemes[0].skinIds, std::vector<std::u16string>{u"Dark"});
  EXPECT_TRUE(schemes[1].skinIds.empty());
  // A second pass finds nothing left to change, so a caller can take true as a real difference.
  EXPECT_FALSE(NormalizeSkinFontSchemes(schemes));
}

TEST(FontScheme, AssignFindAndCompare) {
  std::vector<SkinFontScheme> schemes(2);
  schemes[0].skinIds = {u"Dark"};
  AssignSkinToFontScheme(schemes, 5, u"Dark", true);  // index past the end: nothing at all
  EXPECT_EQ(schemes[0].skinIds.size(), 1u);
  // Assigning moves the skin: it leaves scheme 0 despite the other spelling, and the new spelling
  // is what gets stored.
  AssignSkinToFontScheme(schemes, 1, u"DARK", true);
  EXPECT_TRUE(schemes[0].skinIds.empty());
  EXPECT_EQ(schemes[1].skinIds, std::vector<std::u16string>{u"DARK"});
  EXPECT_EQ(FindFontSchemeForSkin(schemes, u"dark"), &schemes[1]);
  EXPECT_EQ(FindFontSchemeForSkin(schemes, u""), nullptr);
  // Unassigning names scheme 0 though the skin sits in scheme 1, and it is removed there all the
  // same.
  AssignSkinToFontScheme(schemes, 0, u"dark", false);
  EXPECT_EQ(FindFontSchemeForSkin(schemes, u"Dark"), nullptr);

  std::vector<SkinFontScheme> a(1);
  a[0].skinIds = {u"Dark"};
  std::vector<SkinFontScheme> b = a;
  b[0].skinIds = {u"DARK"};
  EXPECT_TRUE(SkinFontSchemesEqual(a, b));
  b[0].Override(FontRoleGroup::Other).Alpha = 7;
  EXPECT_FALSE(SkinFontSchemesEqual(a, b));
}

TEST(FontScheme, FontFilePathResolution) {
  const std::u16string data = GetAppDataDir(true);
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // Drive, UNC, "\\?\" and leading "/" paths are absolute and stay as written. A single leading
  // backslash is not: it is joined to the data folder, with backslashes turned into slashes. Empty
  // stays empty.
  const Case kCases[] = {
      {u"", u""},
      {u"D:\\x.ttf", u"D:\\x.ttf"},
      {u"d:/x.ttf", u"d:/x.ttf"},
      {u"\\\\server\\share\\x.ttf", u"\\\\server\\share\\x.ttf"},
      {u"\\\\?\\C:\\x.ttf", u"\\\\?\\C:\\x.ttf"},
      {u"/usr/share/fonts/x.ttf", u"/usr/share/fonts/x.ttf"},
      {u"fonts\\x.ttf", data + u"/fonts/x.ttf"},
      {u"\\x.ttf", data + u"/x.ttf"},
  };
  for (const auto& c : kCases) EXPECT_EQ(ResolveFontFilePath(c.in), c.out);
}

TEST(FontScheme, RoleClassification) {
  struct Case {
    const char* id;
    const char* kind;
    bool drawsText;
    bool takes;
    FontRoleGroup group;
  };
  // Both id and kind decide, and the id can win: "playlist.title" is Title although its kind is a
  // list. Id words match whole, so "main.stream.name" is Track but "main.streamer" is nothing. LCD
  // kinds count only when they draw text.
  const Case kCases[] = {
      {"main.song.title", "button", false, true, FontRoleGroup::Title},
      {"main.play", "button", false, false, FontRoleGroup::Other},
      {"main.clock", "lcd", false, false, FontRoleGroup::Other},
      {"main.clock", "lcd", true, true, FontRoleGroup::Lcd},
      {"main.lcd", "part", true, true, FontRoleGroup::Lcd},
      {"eq.lcd", "digit-clock", false, false, FontRoleGroup::Other},
      {"playlist.title", "list", false, true, FontRoleGroup::Title},
      {"playlist.rows", "list", false, true, FontRoleGroup::List},
      {"main.time", "duration-info", false, true, FontRoleGroup::List},
      {"lib.grid", "library-view-grid", false, true, FontRoleGroup::List},
      {"lib.list", "icon_list", false, true, FontRoleGroup::List},
      {"main.lyrics", "part", false, true, FontRoleGroup::Lyrics},
      {"lyrics.body", "part", false, true, FontRoleGroup::Lyrics},
      {"main.track", "part", false, true, FontRoleGroup::Track},
      {"main.stream.name", "part", false, true, FontRoleGroup::Track},
      {"main.streamer", "part", false, false, FontRoleGroup::Other},
      {"main.device", "button", false, true, FontRoleGroup::Track},
      {"playlist.lib_new", "button", false, true, FontRoleGroup::List},
  };
  for (const auto& c : kCases) {
    FontRoleGroup group = FontRoleGroup::Other;
    EXPECT_EQ(ClassifyFontRoleGroup(c.id, c.kind, c.drawsText, group), c.takes) << c.id;
    // The group is compared only for elements that take a font; for the others just the false
    // result is checked.
    if (c.takes) {
      EXPECT_EQ(group, c.group) << c.id;
    }
  }
  EXPECT_TRUE(DisplayDrawsText("Font"));
  EXPECT_TRUE(DisplayDrawsText("TYPE"));
  EXPECT_FALSE(DisplayDrawsText("image"));
}

}  // namespace
