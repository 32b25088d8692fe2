/*
 * Checks the pictures that scripts draw as particles: the generated ones by their pixels, the
 * table that holds them, and the folder whose PNG files add to or replace them. The script host
 * lists the sprites in table order, which the tests compare as one string. Replacing a sprite
 * keeps its index.
 */
#include "scripting/EffectSprites.h"

#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "lib/text/Utf.h"
#include "render/WindowRenderScene.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace {

// Reads the four stored bytes of a pixel from tightly packed rows. Row and column must lie inside
// the sprite; nothing is checked here.
std::array<int, 4> PixelAt(const EffectSprite& s, int row, int col) {
  const uint8_t* p = s.pixels.data() + (static_cast<size_t>(row) * s.width + col) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(EffectSpritesTest, EmberCentreAndCornersHaveTheirBytes) {
  const EffectSprite ember = GenerateEmberSprite("ember1", 16, 1.0f);
  EXPECT_EQ(PixelAt(ember, 7, 7), (std::array<int, 4>{44, 131, 180, 180}));
  for (auto [r, c] : {std::pair{0, 0}, {0, 15}, {15, 0}, {15, 15}})
    EXPECT_EQ(PixelAt(ember, r, c)[3], 0) << r << "," << c;
}

TEST(EffectSpritesTest, FlameRowsBelowTheBaseAreTransparent) {
  const EffectSprite flame = GenerateFlameSprite("flame1", 32, 48, 1.0f, 0.28f);
  int belowBase = 0;
  // Adds up the alpha bytes, which cannot be negative, so a sum of 0 means that every pixel in
  // rows 40 to 47 is transparent.
  for (int row = 40; row < 48; ++row)
    for (int col = 0; col < 32; ++col) belowBase += PixelAt(flame, row, col)[3];
  EXPECT_EQ(belowBase, 0);
  EXPECT_GT(PixelAt(flame, 30, 16)[3], 0);
}

std::string ListSprites(LuaUiScriptHost& host) {
  return scripttest::Evaluate(host, "table.concat(engine.list_sprites(), ' ')");
}

TEST(EffectSpritesTest, GeneratedSpritesComeInTheirOrder) {
  LuaUiScriptHost host;
  EXPECT_EQ(ListSprites(host), "ok:flame1 flame2 flame3 ember1 ember2 spark1");
}

TEST(EffectSpritesTest, ParticlesFolderAddsAndReplacesSprites) {
  ztest::TempDir dir;
  const ztest::RgbaPicture small = ztest::MakeFewColours(5, 3, 2);
  const std::string png = ztest::EncodePng(small, ztest::PngVariant::Rgba8);
  ztest::WriteFile(dir / "spark1.png", png);
  // The capital extension is accepted and the name becomes "smoke", while the leading underscore,
  // the 300-pixel width, the .jpg name and the unreadable content are each refused.
  ztest::WriteFile(dir / "smoke.PNG", png);
  ztest::WriteFile(dir / "_hidden.png", png);
  ztest::WriteFile(dir / "wide.png",
                   ztest::EncodePng(ztest::MakeFewColours(300, 20, 2), ztest::PngVariant::Rgba8));
  ztest::WriteFile(dir / "other.jpg", png);
  ztest::WriteFile(dir / "broken.png", "not a picture");

  LuaUiScriptHost host(nullptr, Utf8ToWide(dir.Str()));
  EXPECT_EQ(ListSprites(host), "ok:flame1 flame2 flame3 ember1 ember2 spark1 smoke");

  // The replaced spark keeps its place and draws with the folder's picture.
  ASSERT_TRUE(
      host.LoadFromText("=t", scripttest::FrameScript("engine.draw_sprite('spark1', 1, 1, 8)")));
  // Tick runs the script's frame function, and BuildOverlay then turns the recorded draws into
  // scene batches, so the order matters.
  host.Tick(100, 100, false);
  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  host.BuildOverlay(scene, 100, 100);
  ASSERT_EQ(scene.imageBatches.size(), 1u);
  EXPECT_EQ(scene.imageBatches[0].image.width, 5);
  EXPECT_EQ(scene.imageBatches[0].image.height, 3);
}

TEST(EffectSpritesTest, TableIgnoresInvalidAndKeepsIndexesOnReplace) {
  EffectSpriteTable t;
  t.Add("a", 1, 1, std::vector<uint8_t>(4), false);
  t.Add("", 1, 1, std::vector<uint8_t>(4), false);
  // 2 * 2 pixels need 16 bytes and only 4 are given.
  t.Add("b", 2, 2, std::vector<uint8_t>(4), false);  // too few pixels
  t.Add("a", 2, 1, std::vector<uint8_t>(8), false);  // no replace
  EXPECT_EQ(t.Sprites().size(), 1u);
  EXPECT_EQ(t.Sprites()[0].width, 1);
  t.Add("a", 2, 1, std::vector<uint8_t>(8), true);
  // The index must survive the replacement.
  EXPECT_EQ(t.Find("a"), 0);
  EXPECT_EQ(t.Sprites()[0].width, 2);
  EXPECT_EQ(t.Find("b"), -1);
}

}  // namespace
