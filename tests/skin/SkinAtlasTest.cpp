/*
 * Exercises loading of a skin atlas, a picture paired with a JSON text of named frames, both as a
 * folder load and as a bare text parse. The helpers build the JSON from pieces, so a case states
 * just the numbers it is about, and the parse tests need no files on disk. The load tests write
 * atlas.png and atlas.json into a temporary folder first. Expected errors go through the localized
 * message keys, so the wording can change without touching the cases.
 */
#include "skin/SkinAtlas.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace skin_atlas_test {

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

// The frame text is pasted in as it is, so a case can reorder, zero or leave out a number. Nothing
// is escaped.
std::string Entry(const std::string& name, const std::string& frame) {
  return "\"" + name + "\": { \"frame\": { " + frame +
         " }, \"rotated\": false, \"trimmed\": false }";
}

// The before text lands ahead of the "frames" key and has to bring its own trailing comma. The
// "meta" object behind the frames must not be taken for an entry: with no entries at all the parse
// is expected to report an empty atlas.
std::string Atlas(const std::string& entries, const std::string& before = "") {
  return "{ " + before + "\"frames\": { " + entries + " }, \"meta\": { \"size\": 3 } }";
}

// Parses an exact-size copy of the text, so a read past its end shows under the sanitizers.
bool Parse(SkinAtlas& atlas, const std::string& text) {
  // A std::string keeps a terminator behind its last character, which would hide a read one past
  // the end; the vector holds none.
  const std::vector<char> bytes(text.begin(), text.end());
  return atlas.ParseJsonText(std::string_view(bytes.data(), bytes.size()));
}

bool SameFrame(const AtlasFrame& a, const AtlasFrame& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

TEST(SkinAtlasTest, LoadsPictureAndFrames) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "atlas.png", ztest::EncodePng(ztest::MakeFewColours(64, 32, 5, true),
                                                       ztest::PngVariant::Rgba8));
  // Three entries under two names. play_hover gives its numbers in reverse order, which must not
  // matter, and the second play_normal replaces the first, so two frames remain.
  ztest::WriteFile(dir / "atlas.json",
                   Atlas(Entry("play_normal", "\"x\": 0, \"y\": 0, \"w\": 20, \"h\": 20") + ", " +
                             Entry("play_hover", "\"h\": 20, \"w\": 20, \"y\": 0, \"x\": 20") +
                             ", " + Entry("play_normal", "\"x\": 4, \"y\": 4, \"w\": 8, \"h\": 8"),
                         "\"scale\": 2, "));
  SkinAtlas atlas;
  ASSERT_TRUE(atlas.Load(Wide(dir.Path()))) << WideToUtf8(atlas.lastError);
  EXPECT_EQ(atlas.image.width, 64);
  EXPECT_EQ(atlas.image.height, 32);
  // Four bytes per pixel and no row padding: 64 * 4 = 256.
  EXPECT_EQ(atlas.image.stride, 256);
  EXPECT_EQ(atlas.image.format, PixelImageFormat::Bgra);
  EXPECT_NE(atlas.image.id, 0u);
  EXPECT_FALSE(atlas.image.pixelsOnGpuOnly);
  EXPECT_EQ(atlas.image.storage.category, MemCategory::SkinAsset);
  EXPECT_STREQ(atlas.image.storage.tag, "SkinAtlas");
  EXPECT_EQ(atlas.scale, 2);
  EXPECT_EQ(atlas.frames.size(), 2u);
  EXPECT_TRUE(SameFrame(atlas.FindFrameExact("play_normal"), {4, 4, 8, 8}));  // the later wins
  EXPECT_TRUE(SameFrame(atlas.FindFrameExact("play_hover"), {20, 0, 20, 20}));

  // Reset also puts the scale back to 1, the value the parse cases see when a text gives no usable
  // scale.
  atlas.Reset();
  EXPECT_EQ(atlas.image.pixels, nullptr);
  EXPECT_EQ(atlas.image.id, 0u);
  EXPECT_STREQ(atlas.image.storage.tag, "SkinAtlas");  // kept for the next load
  EXPECT_TRUE(atlas.frames.empty());
  EXPECT_EQ(atlas.scale, 1);
}

TEST(SkinAtlasTest, ControlsFindTheirFirstUsableStateFrame) {
  // The lengths sit on both sides of the 95-byte key limit. An 88-byte name grows to 94 with
  // "_hover", to 95 with "_normal" and to 96 with "_pressed"; an 89-byte name reaches 96 with
  // "_normal" already.
  const std::string long88(88, 'n');
  const std::string long89(89, 'm');
  const std::string pressed88(88, 'p');
  SkinAtlas atlas;
  // next has a normal and a hover frame that differ only in x, so getting 5 and not 50 shows that
  // the normal frame is tried first. play_normal has width 0, which sends the lookup on to the
  // hover frame.
  ASSERT_TRUE(
      Parse(atlas, Atlas(Entry("play_normal", "\"x\":1,\"y\":1,\"w\":0,\"h\":20") + "," +
                         Entry("play_hover", "\"x\":20,\"y\":0,\"w\":20,\"h\":20") + "," +
                         Entry("stop_pressed", "\"x\":0,\"y\":0,\"w\":0,\"h\":0") + "," +
                         Entry("next_normal", "\"x\":5,\"y\":6,\"w\":7,\"h\":8") + "," +
                         Entry("next_hover", "\"x\":50,\"y\":6,\"w\":7,\"h\":8") + "," +
                         Entry(long88 + "_hover", "\"x\":1,\"y\":2,\"w\":3,\"h\":4") + "," +
                         Entry(pressed88 + "_pressed", "\"x\":1,\"y\":2,\"w\":3,\"h\":4") + "," +
                         Entry(long89 + "_normal", "\"x\":1,\"y\":2,\"w\":3,\"h\":4"))));
  struct Case {
    std::string name;
    AtlasFrame frame;
  };
  const Case cases[] = {
      {"play", {20, 0, 20, 20}},  // the normal frame is not usable
      {"stop", {0, 0, 0, 0}},     // the pressed frame, as found
      {"next", {5, 6, 7, 8}},    {"none", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},        {long88, {1, 2, 3, 4}},  // "_hover" still fits in 95 bytes
      {pressed88, {0, 0, 0, 0}},  // its "_pressed" key is 96 bytes: never found
      {long89, {0, 0, 0, 0}},     // "_normal" makes 96 bytes
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameFrame(atlas.FindFrame(c.name.c_str()), c.frame)) << c.name;
  }
  // A null name gives the empty frame instead of being read.
  EXPECT_TRUE(SameFrame(atlas.FindFrame(nullptr), {}));
}

TEST(SkinAtlasTest, ScanRulesAndTexts) {
  const std::string play = Entry("play", "\"x\":1,\"y\":2,\"w\":3,\"h\":4");
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // key; null: parsed
    int32_t scale;
  };
  // A scale counts when it is an unquoted positive number ahead of the frames. Otherwise it stays
  // 1 and the parse still succeeds. An object under "frames" without a "frame" key of its own is
  // no entry, so such a text is reported as empty, not as broken.
  const Case cases[] = {
      {"scale before frames", Atlas(play, "\"scale\": 3, "), nullptr, 3},
      {"scale after frames", Atlas(play) + "\"scale\": 2", nullptr, 1},
      {"quoted scale", Atlas(play, "\"scale\": \"2\", "), nullptr, 1},
      {"zero scale", Atlas(play, "\"scale\": 0, "), nullptr, 1},
      {"negative scale", Atlas(play, "\"scale\": -2, "), nullptr, 1},
      {"too short", "{\"a\":1}", "msg.atlas_no_frames", 1},
      {"no frames", "{ \"images\": {} }", "msg.atlas_no_frames", 1},
      {"frames without object", "{ \"frames\": [] ", "msg.atlas_frames_bad", 1},
      {"frames without entries", Atlas(""), "msg.atlas_empty", 1},
      {"entry without frame", "{\"frames\": { \"a\": { \"x\": 1 } } }", "msg.atlas_empty", 1},
  };
  for (const Case& c : cases) {
    // A new atlas for each case, so that a scale or an error left by one text cannot satisfy the
    // next.
    SkinAtlas atlas;
    EXPECT_EQ(Parse(atlas, c.text), c.error == nullptr) << c.name;
    EXPECT_EQ(atlas.lastError, c.error ? Localize(c.error) : u"") << c.name;
    EXPECT_EQ(atlas.scale, c.scale) << c.name;
  }

  // Each number is searched from the "frame" onward: an entry without "h" takes the next one's.
  SkinAtlas atlas;
  ASSERT_TRUE(Parse(atlas, Atlas(Entry("a", "\"x\":1,\"y\":2,\"w\":3") + "," +
                                 Entry("b", "\"x\":5,\"y\":6,\"w\":7,\"h\":9"))));
  EXPECT_EQ(atlas.FindFrameExact("a").h, 9);
  // Without any later "h" the entry fails with its name.
  SkinAtlas broken;
  // The complete entry stands first, where its "h" cannot be borrowed: the search runs forward,
  // and nothing behind the second entry has one.
  EXPECT_FALSE(Parse(broken, Atlas(play + "," + Entry("\xe6\xad\x8c", "\"x\":1,\"y\":2,\"w\":3"))));
  // The name is one character of three UTF-8 bytes, e6 ad 8c, and the message is expected to hold
  // three separate UTF-16 units: each byte is widened on its own, not decoded.
  EXPECT_EQ(broken.lastError,
            LocalizeFormat1("msg.atlas_parse_frame", std::u16string{0xe6, 0xad, 0x8c}));
}

TEST(SkinAtlasTest, FailedLoadsLeaveNothingAndSayWhy) {
  ztest::TempDir dir;
  const std::string png =
      ztest::EncodePng(ztest::MakeFewColours(8, 8, 3), ztest::PngVariant::Rgba8);
  const std::string json = Atlas(Entry("a", "\"x\":1,\"y\":2,\"w\":3,\"h\":4"));
  struct Case {
    const char* name;
    std::string picture;      // empty: no atlas.png
    std::string description;  // empty: no atlas.json
    const char* error;        // key; "msg.atlas_missing" takes the folder
  };
  // Each case spoils one thing and keeps the other file good, so the message can come only from
  // that step.
  const Case cases[] = {
      {"no json", png, "", "msg.atlas_missing"},
      {"no png", "", json, "msg.atlas_missing"},
      {"undecodable", "not a picture at all", json, "msg.atlas_decode"},
      {"too large", ztest::PngHeaderOnly(16385, 16), json, "msg.atlas_dib"},
      {"pixels cut", png.substr(0, png.size() - 20), json, "msg.atlas_copy"},
      {"no frames", png, "{ \"meta\": 1 }", "msg.atlas_no_frames"},
  };
  for (const Case& c : cases) {
    // One folder per case, so the files of one case never complete another.
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    if (!c.picture.empty()) ztest::WriteFile(folder / "atlas.png", c.picture);
    if (!c.description.empty()) ztest::WriteFile(folder / "atlas.json", c.description);
    SkinAtlas atlas;
    EXPECT_FALSE(atlas.Load(Wide(folder))) << c.name;
    // The missing message alone takes an argument, the folder. The string_view makes this a
    // comparison of text; two plain pointers would compare addresses.
    const std::u16string want = std::string_view(c.error) == "msg.atlas_missing"
                                    ? LocalizeFormat1(c.error, Wide(folder))
                                    : std::u16string(Localize(c.error));
    EXPECT_EQ(atlas.lastError, want) << c.name;
    EXPECT_EQ(atlas.image.pixels, nullptr) << c.name;  // nothing decoded or kept
    EXPECT_EQ(atlas.image.id, 0u) << c.name;
    EXPECT_TRUE(atlas.frames.empty()) << c.name;
  }

  // A file the file system cannot tell about (a symbolic link loop) counts as missing instead of
  // throwing out of the load.
  const fs::path loop = dir / "loop";
  fs::create_directories(loop);
  ztest::WriteFile(loop / "atlas.json", json);
  // The link names itself, so resolving it ends in an error and not in a plain "not there". The
  // good atlas.json beside it leaves the picture as the one thing at fault.
  ASSERT_EQ(symlink("atlas.png", (loop / "atlas.png").c_str()), 0);
  SkinAtlas atlas;
  EXPECT_FALSE(atlas.Load(Wide(loop)));
  EXPECT_EQ(atlas.lastError, LocalizeFormat1("msg.atlas_missing", Wide(loop)));
}

}  // namespace

}  // namespace skin_atlas_test
