/*
 * Writes small image packs into a temporary folder, loads them through PhotoSkin and checks the
 * backgrounds, rectangles, role images and sizes it then holds. LoadPhotoPack and LoadCleanPack
 * expect different folder layouts, and the form field tells which one succeeded. The layout text
 * is also parsed directly, without files, to pin down section order and broken values. Pictures
 * are told apart by their dimensions, so the sizes given to the fixtures matter to the checks that
 * follow.
 */
#include "skin/PhotoSkin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/text/Utf.h"
#include "support/FailureWords.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

// Parameters are width, then height. The checks look at these dimensions and not at the pixel
// content, so pictures that must be told apart need different sizes.
void WritePng(const fs::path& path, int32_t w, int32_t h) {
  ztest::WriteFile(
      path, ztest::EncodePng(ztest::MakeFewColours(w, h, 4, true), ztest::PngVariant::Rgba8));
}

// The sizes a pack has when neither a layout nor an equalizer image sets them.
void ExpectDefaults(const PhotoSkin& p) {
  EXPECT_EQ(p.rowH, 22);
  EXPECT_EQ(p.bandCount, 11);
  EXPECT_EQ(p.slotW, 24);
  EXPECT_EQ(p.thumbW, 28);
  EXPECT_EQ(p.thumbH, 18);
}

// The state required after a failed load and after Reset. It leaves lastError out, because a
// failed load must still carry its message.
void ExpectEmpty(const PhotoSkin& p) {
  EXPECT_FALSE(p.mainBackground.image || p.playlistBackground.image || p.eqBackground.image);
  EXPECT_FALSE(p.HasMainBackground());
  EXPECT_TRUE(p.mainRects.empty() && p.playlistRects.empty() && p.eqRects.empty());
  EXPECT_TRUE(p.buttonImages.empty() && p.images.empty());
  EXPECT_FALSE(p.hasButtonImages || p.hasAnyImages);
  EXPECT_EQ(p.form, PhotoPackForm::None);
  ExpectDefaults(p);
}

// The folder has no layout.json and no other picture, yet the load succeeds: rectangles stay empty
// and sizes keep their defaults.
TEST(PhotoSkinTest, PhotoPackNeedsOnlyItsMainBackground) {
  ztest::TempDir dir;
  WritePng(dir / "photo" / "main_bg.png", 40, 30);
  PhotoSkin pack;
  ASSERT_TRUE(pack.LoadPhotoPack(Wide(dir / "photo"))) << WideToUtf8(pack.lastError);
  EXPECT_TRUE(pack.HasMainBackground());
  EXPECT_EQ(pack.mainBackground.width, 40);
  EXPECT_EQ(pack.mainBackground.height, 30);
  EXPECT_STREQ(pack.mainBackground.image->storage.tag, "PhotoSkin.Png");
  // The fixture is encoded as RGBA8 while the loaded image is BGRA, so decoding also settles the
  // channel order.
  EXPECT_EQ(pack.mainBackground.image->format, PixelImageFormat::Bgra);
  EXPECT_FALSE(pack.playlistBackground.image || pack.eqBackground.image);
  EXPECT_TRUE(pack.mainRects.empty() && pack.playlistRects.empty() && pack.eqRects.empty());
  EXPECT_FALSE(pack.hasAnyImages);
  EXPECT_EQ(pack.form, PhotoPackForm::Photo);
  ExpectDefaults(pack);

  // Loading again into the same object picks up the new file. The playlist picture is still
  // missing, which shows that the two optional backgrounds do not depend on each other.
  WritePng(dir / "photo" / "eq_bg.png", 12, 8);
  ASSERT_TRUE(pack.LoadPhotoPack(Wide(dir / "photo")));
  EXPECT_EQ(pack.eqBackground.width, 12);
  EXPECT_FALSE(pack.playlistBackground.image);
}

// Everything except the main background is valid here: a layout, a button and an equalizer
// picture. A failed load must not leave any of them behind.
TEST(PhotoSkinTest, AMainBackgroundThatCannotBeHadLeavesThePackEmpty) {
  ztest::TempDir dir;
  // The row height of 30 differs from the default of 22 and "play" is a complete rectangle, so
  // ExpectEmpty notices if the layout was applied and not undone.
  const std::string layout =
      "{\"main\": {\"play\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}}, \"playlist\": {\"rowH\": "
      "30}, \"eq\": {}}";
  struct Case {
    const char* name;
    bool exists;
    std::string mainBytes;
    std::u16string error;  // empty: the pack's picture cannot be decoded
  };
  // The first three cases share the general message with the picture's path. The side of 16385 is
  // one above the limit and gets a message of its own.
  const Case cases[] = {
      {"garbage", true, "not a picture", u""},
      {"missing", false, "", u""},
      {"empty file", true, "", u""},
      {"side above 16384", true, ztest::PngHeaderOnly(16385, 2),
       u"The picture is too large to decode"},
  };
  for (const Case& c : cases) {
    const fs::path pack = dir / c.name;
    ztest::WriteFile(pack / "layout.json", layout);
    WritePng(pack / "buttons" / "play" / "normal.png", 4, 4);
    WritePng(pack / "windows" / "eq_clean.png", 4, 4);
    const fs::path main = pack / "windows" / "main_clean.png";
    // Without this write the file is absent, which is a different case from the file of zero
    // bytes.
    if (c.exists) ztest::WriteFile(main, c.mainBytes);
    PhotoSkin skin;
    EXPECT_FALSE(skin.LoadCleanPack(Wide(pack))) << c.name;
    ExpectEmpty(skin);
    EXPECT_EQ(
        ztest::EnUsWords(skin.lastError),
        c.error.empty() ? u"A picture of the image pack cannot be decoded: " + Wide(main) : c.error)
        << c.name;
  }
}

// Folders become roles and loose pictures become named images. "transport_play" maps to "play" and
// "win_close" to "close", while pictures in "leds" get the prefix "led_". Folders in "sliders"
// count as roles too, so "eq_thumb" appears among the button images.
TEST(PhotoSkinTest, ImageFoldersGiveRolesAndImagesByName) {
  ztest::TempDir dir;
  const fs::path pack = dir / "pack";
  WritePng(pack / "windows" / "main_clean.png", 50, 40);
  WritePng(pack / "windows" / "playlist_clean.png", 20, 40);
  // The equalizer sizes 7, 5 and 6 differ from those of the pictures below, so the final checks
  // can tell which source won.
  ztest::WriteFile(pack / "layout.json",
                   "{\"main\": {\"stop\": {\"x\": 1, \"y\": 2, \"w\": 3, \"h\": 4}}, "
                   "\"playlist\": {}, \"eq\": {\"slotW\": 7, \"thumbW\": 5, \"thumbH\": 6}}");
  WritePng(pack / "buttons" / "play" / "normal.png", 10, 10);
  WritePng(pack / "buttons" / "transport_play" / "normal.png", 11, 11);  // after "play": wins
  WritePng(pack / "buttons" / "transport_play" / "hover.png", 11, 11);
  WritePng(pack / "buttons" / "win_close" / "pressed.png", 9, 7);
  // A picture that cannot be decoded does not fail the load here; the role is simply not created.
  ztest::WriteFile(pack / "buttons" / "win_min" / "normal.png", "broken");
  WritePng(pack / "buttons" / "loose.png", 5, 5);  // only folders count in "buttons"
  // Normal is 30 x 20 and hover 31 x 21, so the expected thumb size shows that the normal picture
  // sets it.
  WritePng(pack / "sliders" / "eq_thumb" / "normal.png", 30, 20);
  WritePng(pack / "sliders" / "eq_thumb" / "hover.png", 31, 21);
  WritePng(pack / "sliders" / "eq_slot.png", 17, 90);
  WritePng(pack / "leds" / "shuffle.png", 6, 6);
  // On a file system that ignores case this rewrites shuffle.png; elsewhere it is a second file
  // that must be skipped. Either way one "led_shuffle" remains.
  WritePng(pack / "leds" / "SHUFFLE.PNG", 6, 6);  // the extension must be exactly ".png"
  ztest::WriteFile(pack / "leds" / "notes.txt", "x");
  WritePng(pack / "lcd" / "digit0.png", 8, 12);
  WritePng(pack / "playlist" / "row.png", 100, 4);

  PhotoSkin skin;
  ASSERT_TRUE(skin.LoadCleanPack(Wide(pack))) << WideToUtf8(skin.lastError);
  EXPECT_EQ(skin.form, PhotoPackForm::Clean);
  EXPECT_EQ(skin.playlistBackground.width, 20);
  EXPECT_TRUE(skin.hasButtonImages);
  EXPECT_TRUE(skin.hasAnyImages);

  EXPECT_EQ(skin.buttonImages.size(), 3u);  // play, close, eq_thumb (min had nothing decodable)
  ASSERT_TRUE(skin.HasRole("play"));
  EXPECT_TRUE(skin.buttonImages.at("play").hover);
  EXPECT_EQ(skin.buttonImages.at("play").width, 11);
  ASSERT_TRUE(skin.HasRole("close"));
  // Only the pressed picture was written for this role, so the width and height have to come from
  // it.
  const PhotoStateImages& close = skin.buttonImages.at("close");
  EXPECT_FALSE(close.normal || close.hover);
  EXPECT_EQ(close.width, 9);  // the size of the first image present
  EXPECT_EQ(close.height, 7);
  EXPECT_FALSE(skin.HasRole("min"));
  EXPECT_FALSE(skin.HasRole("stop"));  // a layout rectangle alone is no role
  EXPECT_FALSE(skin.HasRole("loose"));
  EXPECT_EQ(skin.mainRects.count("stop"), 1u);

  // The exact count matters as much as the names: it shows that the text file, the upper-case
  // extension and the loose button picture added nothing.
  EXPECT_EQ(skin.images.size(), 4u);
  for (const char* name : {"eq_slot", "led_shuffle", "digit0", "row"}) {
    EXPECT_EQ(skin.images.count(name), 1u) << name;
  }
  // The equalizer images decide their sizes whatever layout.json says.
  EXPECT_EQ(skin.thumbW, 30);
  EXPECT_EQ(skin.thumbH, 20);
  EXPECT_EQ(skin.slotW, 17);

  // Reset must also undo the sizes taken from the equalizer pictures, back to 28, 18 and 24.
  skin.Reset();
  ExpectEmpty(skin);
}

TEST(PhotoSkinTest, LayoutIsReadBySection) {
  // "chipEq" lists its size before its position and uses both signs, so neither key order nor a
  // leading plus may matter.
  const std::string full =
      "{ \"main\": { \"play\": { \"x\": 12, \"y\": 40, \"w\": 24, \"h\": 24 },\n"
      "              \"chipEq\": { \"w\": 5, \"h\": 6, \"x\": -1, \"y\": +2 } },\n"
      "  \"playlist\": { \"list\": { \"x\": 0, \"y\": 30, \"w\": 200, \"h\": 300 }, \"rowH\": 26 "
      "},\n"
      "  \"eq\": { \"body\": { \"x\": 1, \"y\": 1, \"w\": 9, \"h\": 9 }, \"bandCount\": 10,\n"
      "            \"slotW\": 20, \"thumbW\": 16, \"thumbH\": 12,\n"
      "            \"onHit\": { \"x\": 1, \"y\": 2, \"w\": 3 } } }";
  PhotoSkin skin;
  EXPECT_TRUE(skin.ParseLayoutText(full));
  ASSERT_EQ(skin.mainRects.count("play"), 1u);
  const PhotoRect play = skin.mainRects.at("play");
  // One sum covers all four fields: 12 + 40 + 24 + 24 = 100.
  EXPECT_EQ(play.x + play.y + play.w + play.h, 100);
  const PhotoRect chip = skin.mainRects.at("chipEq");
  EXPECT_EQ(chip.x, -1);
  EXPECT_EQ(chip.y, 2);
  EXPECT_EQ(skin.playlistRects.at("list").h, 300);
  EXPECT_EQ(skin.eqRects.count("body"), 1u);
  EXPECT_EQ(skin.eqRects.count("onHit"), 0u);  // no "h": not stored
  EXPECT_EQ(skin.rowH, 26);
  EXPECT_EQ(skin.bandCount, 10);
  EXPECT_EQ(skin.slotW, 20);
  EXPECT_EQ(skin.thumbW, 16);
  EXPECT_EQ(skin.thumbH, 12);

  struct Case {
    const char* name;
    std::string text;
    bool result;
    size_t main, playlist;
    int32_t rowH;
    const char16_t* error;
  };
  // Sections are expected in the order main, playlist, eq; with eq first, the playlist rectangle
  // is not stored. A missing section fails with a message before the main rectangle is stored,
  // while a text without main rectangles fails silently but keeps its row height. For "rowH", a
  // colon without a number gives 0, a missing colon keeps 22, and -41 is stored as it is.
  const Case cases[] = {
      {"eq before playlist",
       "{\"main\": {\"play\": {\"x\":1,\"y\":1,\"w\":1,\"h\":1}}, \"eq\": {}, \"playlist\": "
       "{\"list\": {\"x\":1,\"y\":1,\"w\":1,\"h\":1}}}",
       true, 1, 0, 22, u""},
      {"rowH auto",
       "{\"main\": {\"play\": {\"x\":1,\"y\":1,\"w\":1,\"h\":1}}, \"playlist\": {\"rowH\": "
       "\"auto\"}, \"eq\": {}}",
       true, 1, 0, 0, u""},
      {"no main rectangle", "{\"main\": {}, \"playlist\": {\"rowH\": 30}, \"eq\": {}}", false, 0, 0,
       30, u""},
      {"no eq", "{\"main\": {\"play\": {\"x\":1,\"y\":1,\"w\":1,\"h\":1}}, \"playlist\": {}}",
       false, 0, 0, 22, u"The image pack's layout.json is incomplete"},
      {"number at the very end", "\"main\"\"playlist\"\"eq\" \"rowH\":-41", false, 0, 0, -41, u""},
      {"key at the very end", "\"main\"\"playlist\"\"eq\" \"rowH\":", false, 0, 0, 0, u""},
      {"key without colon", "\"main\"\"playlist\"\"eq\" \"rowH\"", false, 0, 0, 22, u""},
  };
  for (const Case& c : cases) {
    // A new object for each case, so a value kept from the previous text cannot pass as a default.
    PhotoSkin s;
    // An exact-size copy, so a read past the end shows under the sanitizers.
    const std::vector<char> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(s.ParseLayoutText(std::string_view(bytes.data(), bytes.size())), c.result) << c.name;
    EXPECT_EQ(s.mainRects.size(), c.main) << c.name;
    EXPECT_EQ(s.playlistRects.size(), c.playlist) << c.name;
    EXPECT_EQ(s.rowH, c.rowH) << c.name;
    EXPECT_EQ(ztest::EnUsWords(s.lastError), c.error) << c.name;
  }

  ztest::TempDir dir;
  // The temporary folder is empty, so this is the missing-file path, with its own message instead
  // of the one for an incomplete layout.
  EXPECT_FALSE(skin.LoadLayoutJson(Wide(dir / "layout.json")));
  EXPECT_EQ(ztest::EnUsWords(skin.lastError), u"The image pack has no layout.json");
}

}  // namespace
