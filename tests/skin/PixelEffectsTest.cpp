// Breathing alpha, tinting and colour mixing of premultiplied pixels.

#include "skin/PixelEffects.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/PixelImage.h"
#include "skin/SkinRoleVisual.h"

namespace {

// Stores the bytes in the order blue, green, red, alpha. Colours are taken as already
// premultiplied, so callers keep them at or below alpha unless they test the opposite.
std::shared_ptr<PixelImage> OnePixel(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  auto image = std::make_shared<PixelImage>(MemCategory::General, "test.effects");
  EXPECT_TRUE(image->Allocate(1, 1));
  image->pixels[0] = b;
  image->pixels[1] = g;
  image->pixels[2] = r;
  image->pixels[3] = a;
  return image;
}

// Widened to int so that a failed comparison prints numbers and not characters.
std::vector<int> Bytes(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

TEST(PixelEffectsTest, BreathingPulsesSoftColouredPixelsOnly) {
  struct Case {
    uint8_t b, g, r, a;
    float phase;
    int want;
  };
  // Phase is a fraction of one cycle, with the peak at 0.25 and the trough at 0.75. The factor
  // 0.498 equals 1 - 128/255. The peak gives 128 x 1.337 = 171 and the trough 128 x 0.663 = 85.
  const Case cases[] = {
      {0, 0, 128, 128, 0.25f, 171},  // coloured, rising: 128 x (1 + 0.5 x (0.65 x 0.498 + 0.35))
      {0, 0, 128, 128, 0.75f, 85},   // falling
      {0, 0, 128, 128, 0.0f, 128},   // sin 0
      {0, 0, 250, 250, 0.25f, 250},  // nearly opaque: steady
      {2, 2, 2, 2, 0.25f, 2},        // nearly transparent: steady
      {210, 210, 210, 240, 0.25f, 240},  // white-ish: steady
      {90, 90, 90, 128, 0.25f, 171},     // grey but dark: pulses
  };
  for (const Case& c : cases) {
    auto image = OnePixel(c.b, c.g, c.r, c.a);
    uint8_t out[4] = {};
    CopyPixelsWithOpacity(*image, out, c.phase);
    // Only alpha pulses. The colour bytes are copied unchanged, even when alpha drops below them,
    // as with red 128 over alpha 85.
    EXPECT_EQ(Bytes(out), (std::vector<int>{c.b, c.g, c.r, c.want})) << int(c.a) << " " << c.phase;
  }
}

TEST(PixelEffectsTest, TintsKeepWhiteBlackenWithBlackAndStayWithinAlpha) {
  auto image = OnePixel(40, 80, 120, 200);
  TintPremultipliedPixels(image->pixels, 1, 1, 0xFFFFFF, 255, 0);
  EXPECT_EQ(Bytes(image->pixels), (std::vector<int>{40, 80, 120, 200}));
  TintPremultipliedPixels(image->pixels, 1, 1, 0x000000, 255, 0);
  EXPECT_EQ(Bytes(image->pixels), (std::vector<int>{0, 0, 0, 200}));

  // Half red at alpha 128: red halves, alpha halves.
  auto red = OnePixel(0, 0, 255, 255);
  // Colours keep red in the low byte, so 0x0000FF is red. Red and alpha both become 255 x 128 /
  // 255 = 128.
  TintPremultipliedPixels(red->pixels, 1, 1, 0x0000FF, 128, 4);
  EXPECT_EQ(Bytes(red->pixels), (std::vector<int>{0, 0, 128, 128}));

  // A colour above its alpha (a lossy source) comes back within it.
  auto hot = OnePixel(200, 10, 10, 100);
  // Blue is the high byte, 0xFF here, so the tint itself leaves it at 200. Only the limit to alpha
  // brings it down to 100.
  TintPremultipliedPixels(hot->pixels, 1, 1, 0xFFFF80, 255, 0);
  EXPECT_LE(hot->pixels[0], 100);
  EXPECT_EQ(hot->pixels[3], 100);

  auto clear = OnePixel(0, 0, 0, 0);
  TintPremultipliedPixels(clear->pixels, 1, 1, 0x123456, 77, 0);
  EXPECT_EQ(Bytes(clear->pixels), (std::vector<int>{0, 0, 0, 0}));
}

TEST(PixelEffectsTest, PlayModeTintSkipsPlayStatesAndBc7Images) {
  SkinRoleVisual v;
  v.kind = SkinVisualKind::PlayMode;
  v.hasColor = true;
  v.color = 0x000000;
  v.colorAlpha = 255;
  v.images[VisualState::Normal] = OnePixel(50, 50, 50, 255);
  v.images[VisualState::Shuffle] = OnePixel(50, 50, 50, 255);
  v.images[VisualState::Playing] = OnePixel(50, 50, 50, 255);
  v.images[VisualState::Hover] = OnePixel(50, 50, 50, 255);
  // BC7 data is made of compressed blocks, so changing it as four-byte pixels would corrupt it.
  // Only the format label is set here, which is enough to check the skip.
  v.images[VisualState::Hover]->format = PixelImageFormat::Bc7;
  // One image in two slots, shared with another visual: the slots get one tinted copy and the
  // other visual keeps the untinted image.
  const std::shared_ptr<PixelImage> shared = OnePixel(50, 50, 50, 255);
  // Set before tinting so that the check below can show the copy takes the flag over.
  shared->keepTextureWhileAlive = true;
  v.images[VisualState::LoopAll] = shared;
  v.images[VisualState::LoopOne] = shared;
  TintPlayModeImages(v);
  EXPECT_EQ(v.images[VisualState::Normal]->pixels[0], 0);
  EXPECT_EQ(v.images[VisualState::Shuffle]->pixels[0], 0);
  EXPECT_EQ(shared->pixels[0], 50);
  EXPECT_EQ(v.images[VisualState::LoopAll], v.images[VisualState::LoopOne]);
  EXPECT_NE(v.images[VisualState::LoopAll], shared);
  EXPECT_EQ(v.images[VisualState::LoopAll]->pixels[0], 0);
  // The copy's pixels differ from the source's, so it needs an id of its own.
  EXPECT_NE(v.images[VisualState::LoopAll]->id, shared->id);
  EXPECT_TRUE(v.images[VisualState::LoopAll]->keepTextureWhileAlive);
  EXPECT_EQ(v.images[VisualState::Playing]->pixels[0], 50);
  EXPECT_EQ(v.images[VisualState::Hover]->pixels[0], 50);

  // The earlier image is already black and could not show a second tint. Both calls below must
  // leave this new one alone: the first has no colour, the second is not a play mode visual.
  v.images[VisualState::Normal] = OnePixel(50, 50, 50, 255);
  v.hasColor = false;
  TintPlayModeImages(v);
  v.hasColor = true;
  v.kind = SkinVisualKind::Button;
  TintPlayModeImages(v);
  EXPECT_EQ(v.images[VisualState::Normal]->pixels[0], 50);
}

TEST(PixelEffectsTest, ColourMixing) {
  // The third argument is the weight of the first colour: red gets 255 x 128 / 255 = 128 and blue
  // the remaining 127.
  EXPECT_EQ(BlendColorRef(0x0000FF, 0xFF0000, 128), 0x7F0080u);  // blue 127, red 128
  EXPECT_EQ(BlendColorRef(0x0000FF, 0xFF0000, 255), 0x0000FFu);
  EXPECT_EQ(BlendColorRef(0x0000FF, 0xFF0000, 0), 0xFF0000u);
  EXPECT_EQ(MulDiv255(255, 255), 255);
  EXPECT_EQ(MulDiv255(128, 128), 64);
  // Rounds to the nearest value: 128 / 255 is just above one half and gives 1, while 127 / 255 in
  // the next check is just below and gives 0.
  EXPECT_EQ(MulDiv255(1, 128), 1);
  EXPECT_EQ(MulDiv255(1, 127), 0);
}

}  // namespace
