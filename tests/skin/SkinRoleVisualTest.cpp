/*
 * Pins down the record that holds the look of one skin role, using records built by value with no
 * skin loaded. A fresh record is compared with its defaults. Images then go in through
 * SetStateImage, which picks a slot by state and by the kind of the record, and fills the sizes as
 * a side effect. Because of that, kind and parts have to be set before the image goes in. The last
 * test matches shaderWhen against the state of the player.
 */
#include "skin/SkinRoleVisual.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Uses EXPECT_TRUE because the fatal ASSERT form can't be used in a function that returns a value.
// Only the size and the identity of the image matter to the tests; no pixel is written.
std::shared_ptr<PixelImage> Image(int w, int h) {
  auto img = std::make_shared<PixelImage>();
  EXPECT_TRUE(img->Allocate(w, h));
  return img;
}

TEST(SkinRoleVisualTest, FreshRecordHasTheDefaults) {
  const SkinRoleVisual v;
  EXPECT_EQ(v.kind, SkinVisualKind::Other);
  EXPECT_TRUE(v.visible);
  EXPECT_EQ(v.images.FirstAvailable(), nullptr);
  EXPECT_FALSE(v.shaderSource);
  EXPECT_EQ(v.shaderWhen, "always");
  EXPECT_EQ(v.fontFamily, u"Segoe UI");
  EXPECT_EQ(v.fontSize, 12);
  EXPECT_EQ(v.color, 0xFFFFFFu);
  EXPECT_EQ(v.opacity, 100);
  EXPECT_EQ(v.rowHeight, 24);
  EXPECT_EQ(v.bandCount, 11);
  EXPECT_EQ(v.titleSelColor, 0xF4FFE8u);
  // Colours are held with blue in the high byte, so 0xD77800 is the CSS colour #0078D7.
  EXPECT_EQ(v.rowSelBg, 0xD77800u);
  EXPECT_EQ(v.listBg, 0xF8F4F0u);
  EXPECT_EQ(v.durationColor, 0x887766u);
  EXPECT_EQ(v.scrollbarTrack, 0xF0ECE8u);
  EXPECT_EQ(v.scrollbarThumb, 0xA89A90u);
  EXPECT_EQ(v.scrollbarThumbHover, 0x8A7A6Eu);
  EXPECT_EQ(v.activeColor, 0xD77800u);
  EXPECT_EQ(v.karaokeFill, 0x50C8FFu);
  EXPECT_EQ(v.artistColor, 0xB0A8A0u);
  EXPECT_EQ(v.themeColor, 0x328CDCu);
  EXPECT_EQ(v.streamGap, -1);
  EXPECT_EQ(v.avatarGap, 8);
  EXPECT_EQ(v.avatarPad, 4);
  EXPECT_EQ(v.scrollbarWidth, 12);
  EXPECT_EQ(v.cols, 4);
  EXPECT_EQ(v.iconSize, 40);
  EXPECT_EQ(v.lyricsFadeMin, 100);
  EXPECT_EQ(v.lyricsFadeRange, 4);
  EXPECT_EQ(v.lyricsFocusY, 50);
  EXPECT_EQ(v.playModes, 15);
  EXPECT_EQ(v.flexGroupX, 1);
  EXPECT_EQ(v.dockSide, 1);
  EXPECT_EQ(v.seekSeconds, 10);
  EXPECT_TRUE(v.seekForward);
  EXPECT_TRUE(v.eqEnabled);
  EXPECT_TRUE(v.lyrics);
  EXPECT_TRUE(v.lyricsDrag);
  EXPECT_TRUE(v.showLabels);
  EXPECT_TRUE(v.libraryBottomBar);
  EXPECT_FLOAT_EQ(v.hoverBreathePeriod, 2.0f);
  EXPECT_FLOAT_EQ(v.vectorGridSize, 8.0f);
  EXPECT_FLOAT_EQ(v.vectorPatternGap, 4.0f);
  EXPECT_FLOAT_EQ(v.vectorFlowSpeed, 10.0f);
  EXPECT_FLOAT_EQ(v.vectorStrokeWidth, 1.0f);
  for (int i = 0; i < SkinRoleVisual::kVectorPoints; ++i) {
    EXPECT_EQ(v.vectorFillColors[i], 0xFFFFFFu);
    EXPECT_EQ(v.vectorStrokeAlphas[i], 255);
    EXPECT_TRUE(v.vectorFillPointOn[i]);
  }
  EXPECT_TRUE(v.vectorAlphaFlow);
  EXPECT_TRUE(v.vectorStrokeUseFill);
}

TEST(SkinRoleVisualTest, CopiesShareImages) {
  SkinRoleVisual a;
  a.SetStateImage(VisualState::Normal, Image(4, 4));
  // Copying the record copies the shared pointers, so both records name the same pixels. The reset
  // below drops only b's reference, and a keeps its image.
  SkinRoleVisual b = a;
  EXPECT_EQ(b.images[VisualState::Normal], a.images[VisualState::Normal]);
  b.images[VisualState::Normal].reset();
  EXPECT_NE(a.images[VisualState::Normal], nullptr);
}

TEST(SkinRoleVisualTest, StateImagesFillTheirSlotsAndSizes) {
  SkinRoleVisual plain;
  plain.SetStateImage(VisualState::Normal, Image(120, 40));
  EXPECT_EQ(plain.width, 120);
  EXPECT_EQ(plain.height, 40);

  // A checked image leaves width at 0 and sets only images.imageWidth. The hover image then fills
  // width with 30, since it was still unset, and the later 50-wide normal image no longer changes
  // it.
  SkinRoleVisual checked;
  checked.SetStateImage(VisualState::Checked, Image(120, 40));
  EXPECT_EQ(checked.width, 0);
  EXPECT_EQ(checked.images.imageWidth, 120);
  checked.SetStateImage(VisualState::Hover, Image(30, 30));
  EXPECT_EQ(checked.images.imageWidth, 120);  // kept: already known
  EXPECT_EQ(checked.width, 30);
  checked.SetStateImage(VisualState::Normal, Image(50, 20));
  EXPECT_EQ(checked.images.imageWidth, 50);  // the base image always sets it
  EXPECT_EQ(checked.width, 30);

  // For a play state visual the normal image means stopped: it goes to the Stopped slot and the
  // Normal slot stays empty.
  SkinRoleVisual state;
  state.kind = SkinVisualKind::PlayState;
  state.SetStateImage(VisualState::Normal, Image(2, 2));
  EXPECT_NE(state.images[VisualState::Stopped], nullptr);
  EXPECT_EQ(state.images[VisualState::Normal], nullptr);

  // Without parts for the modes, the normal image of a play mode visual goes to the Sequential
  // slot. Once parts name the modes, the same call fills the Normal slot.
  SkinRoleVisual mode;
  mode.kind = SkinVisualKind::PlayMode;
  mode.SetStateImage(VisualState::Normal, Image(2, 2));
  EXPECT_NE(mode.images[VisualState::Sequential], nullptr);
  EXPECT_FALSE(mode.HasPlayModeParts());
  mode.parts = {{"sequential", "a"}, {"shuffle", "b"}};
  EXPECT_TRUE(mode.HasPlayModeParts());
  mode.SetStateImage(VisualState::Normal, Image(2, 2));
  EXPECT_NE(mode.images[VisualState::Normal], nullptr);

  // The row separator has a field of its own. It neither sizes the visual nor counts as one of its
  // state images.
  SkinRoleVisual list;
  list.SetStateImage(VisualState::RowSeparator, Image(9, 1));
  EXPECT_NE(list.rowSeparatorImage, nullptr);
  EXPECT_EQ(list.width, 0);
  EXPECT_EQ(list.images.FirstAvailable(), nullptr);

  // FirstAvailable goes by its own slot order, not by the order of the calls: Paused was set
  // first, yet Stopped is found.
  SkinRoleVisual order;
  order.SetStateImage(VisualState::Paused, Image(1, 1));
  order.SetStateImage(VisualState::Stopped, Image(1, 1));
  EXPECT_EQ(order.images.FirstAvailable(), order.images[VisualState::Stopped]);
}

TEST(SkinRoleVisualTest, ShaderWhenActive) {
  struct Case {
    const char* when;
    bool playing, paused, active;
  };
  // Paused and stopped exclude each other: "stop" is off while paused, and "pause" is off while
  // playing is set. Matching is case-sensitive, and a word that isn't known acts like "always",
  // which is why "Playing" is active with nothing playing.
  const Case cases[] = {{"playing", true, false, true}, {"playing", false, true, false},
                        {"pause", false, true, true},   {"pause", true, true, false},
                        {"stop", false, false, true},   {"stop", false, true, false},
                        {"always", false, false, true}, {"Playing", false, false, true}};
  for (const Case& c : cases) {
    SkinRoleVisual v;
    v.shaderWhen = c.when;
    EXPECT_EQ(v.ShaderWhenActive(c.playing, c.paused), c.active) << c.when;
  }
}

}  // namespace
