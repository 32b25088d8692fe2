// The state image choices, hover-breathe frames, the generic role painter and the play-mode
// button.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "PainterFixture.h"
#include "image/Bc7Decoder.h"
#include "render/painters/RoleImages.h"
#include "render/painters/RolePainters.h"
#include "skin/PixelEffects.h"

namespace ztest {
namespace {

using S = VisualState;

// Adds helpers that tell which slot an image came from. They compare pointers, not pixels, so
// images that look the same are still told apart.
class RolePaintersTest : public PainterTest {
 protected:
  // A visual whose every listed slot holds an image of its own.
  static RoleImageSet Images(std::initializer_list<S> filled) {
    RoleImageSet set;
    // Solid makes a new image on each call, so no two slots share a pointer.
    for (S s : filled) set[s] = Solid(2, 2);
    return set;
  }
  // Gives the first slot holding the image, -1 for no image and -2 for an image that is not in the
  // set. No table row expects -2, so a stray image fails the test instead of passing as "none".
  static int SlotOf(const RoleImageSet& set, const std::shared_ptr<PixelImage>& image) {
    if (!image) return -1;
    for (int i = 0; i < kVisualStateSlotCount; ++i) {
      if (set.slots[i] == image) return i;
    }
    return -2;
  }
};

// Each row fills a few slots and names the one that must win, so the order of fallbacks shows in
// which empty slots are passed over. In the first row Active is empty and Hover is filled, so
// Hover wins over Normal and Checked. A lone CheckedHover gives nothing when pressed but not
// checked, as that order leaves it out, yet it shows when idle.
TEST_F(RolePaintersTest, StateImagesFollowTheTableOfStates) {
  struct Case {
    std::initializer_list<S> filled;
    uint8_t pressed, hover, checked;
    int expected;  // slot, -1 for none
  };
  const Case cases[] = {
      // pressed, not checked: Active, Hover, Normal, then Checked
      {{S::Hover, S::Normal, S::Checked}, 1, 0, 0, int(S::Hover)},
      {{S::Checked}, 1, 1, 0, int(S::Checked)},
      {{S::CheckedHover}, 1, 0, 0, -1},
      // pressed and checked: CheckedHover, Active, Checked, Hover, then Normal
      {{S::Active, S::Checked}, 1, 0, 1, int(S::Active)},
      {{S::Normal}, 1, 1, 1, int(S::Normal)},
      // hovered: Hover, Normal, Active, then Checked
      {{S::Normal, S::Active}, 0, 1, 0, int(S::Normal)},
      // hovered and checked: CheckedHover, Checked, Hover, Normal, then Active
      {{S::Hover, S::Checked}, 0, 1, 1, int(S::Checked)},
      {{S::Active}, 0, 1, 1, int(S::Active)},
      // nothing: Normal, Hover, Active, Checked, then CheckedHover; a lone Checked image shows
      {{S::Checked}, 0, 0, 0, int(S::Checked)},
      {{S::CheckedHover}, 0, 0, 0, int(S::CheckedHover)},
      // checked: Checked, CheckedHover, Normal, Hover, then Active
      {{S::Normal, S::CheckedHover}, 0, 0, 1, int(S::CheckedHover)},
      {{S::Hover}, 0, 0, 1, int(S::Hover)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pressed << c.hover << c.checked << " -> " << c.expected);
    const RoleImageSet set = Images(c.filled);
    // The state takes hover before pressed, while the table lists pressed first.
    EXPECT_EQ(SlotOf(set, ChooseStateImage(set, {c.hover, c.pressed, c.checked, 0, 0})),
              c.expected);
  }

  // Normal is left empty and Paused filled: a mode without an image of its own must fall back to
  // Hover and never pick up the Paused image.
  const RoleImageSet modes = Images({S::Hover, S::Shuffle, S::LoopOne, S::Paused});
  struct ModeCase {
    int mode;
    uint8_t pressed, hover;
    S expected;
  };
  // Mode 2 keeps its Shuffle image while pressed. Mode 3 shows LoopOne when idle but gives way to
  // Hover when pressed and hovered. Modes 1 and 7 find no image of their own here and follow the
  // idle order, where Normal is empty and Hover comes next.
  for (const ModeCase& c :
       {ModeCase{2, 1, 0, S::Shuffle}, ModeCase{3, 1, 1, S::Hover}, ModeCase{3, 0, 0, S::LoopOne},
        ModeCase{1, 0, 0, S::Hover}, ModeCase{7, 0, 0, S::Hover}}) {
    EXPECT_EQ(SlotOf(modes, ChoosePlayModeImage(modes, c.mode, {c.hover, c.pressed, 0, 0, 0})),
              int(c.expected))
        << c.mode;
  }
}

// The test sets runtime.nowMs itself, so the phase is exact and nothing waits. A period of 2000 ms
// in 32 steps makes each step 62.5 ms long.
TEST_F(RolePaintersTest, HoverBreatheReusesOneFramePerPhaseStep) {
  SkinRoleVisual& v = Add("main.play", SkinVisualKind::Button, 8, 8);
  v.hoverBreathe = true;
  v.hoverBreathePeriod = 0;  // 2 seconds
  // Half transparent, with every colour byte below the alpha of 0x80 as premultiplied pixels need.
  const auto image = Solid(8, 8, 0x80402010);
  const GpuRoleState hovered{1, 0, 0, 0, 0};

  runtime.nowMs = 500;  // a quarter period: step 8
  const auto frame = HoverBreatheImage(runtime, v, hovered, image);
  ASSERT_NE(frame, image);
  std::vector<uint8_t> expected(8 * 8 * 4);
  CopyPixelsWithOpacity(*image, expected.data(), 0.25f);
  EXPECT_EQ(std::memcmp(frame->pixels, expected.data(), expected.size()), 0);
  // The alpha byte must fade along with the colours, or the pixels would no longer be
  // premultiplied.
  EXPECT_NE(frame->pixels[3], image->pixels[3]);

  // 530 / 62.5 is 8.48, still step 8, and 2500 is 500 ms into the second period, so both must
  // return the very same frame.
  runtime.nowMs = 530;
  EXPECT_EQ(HoverBreatheImage(runtime, v, hovered, image), frame);
  runtime.nowMs = 2500;
  EXPECT_EQ(HoverBreatheImage(runtime, v, hovered, image), frame);
  std::set<uint64_t> ids;
  // Samples 20 ms apart cannot jump over a 62.5 ms step, and the loop covers two periods. A frame
  // built again in the second period would bring a new id and push the count above 32.
  for (uint64_t ms = 0; ms < 4000; ms += 20) {
    runtime.nowMs = ms;
    ids.insert(HoverBreatheImage(runtime, v, hovered, image)->id);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kHoverBreatheSteps));

  // Pressed or not hovered, the caller gets its own image back, not a copy at full opacity.
  EXPECT_EQ(HoverBreatheImage(runtime, v, {1, 1, 0, 0, 0}, image), image);  // pressed
  EXPECT_EQ(HoverBreatheImage(runtime, v, {}, image), image);
  v.hoverBreathe = false;
  EXPECT_EQ(HoverBreatheImage(runtime, v, hovered, image), image);
}

// The number of steps shrinks as the image grows. A side of 256 needs 256 KiB a frame, so all 32
// steps take 8 MiB and fit. A side of 1024 needs 4 MiB, so 16 / 4 = 4 steps remain. A side of 2200
// needs 19360000 bytes, more than the 16777216 of the cap, so the image is returned as it is.
TEST_F(RolePaintersTest, HoverBreatheKeepsAtMost16MiBOfFramesPerImage) {
  SkinRoleVisual& v = Add("main.play", SkinVisualKind::Button, 8, 8);
  v.hoverBreathe = true;
  const GpuRoleState hovered{1, 0, 0, 0, 0};
  constexpr uint64_t kCap = 16ull << 20;
  struct Case {
    int32_t side;
    size_t frames;  // distinct frames over a period; 0: the image itself, never breathed
  };
  const Case cases[] = {
      {256, kHoverBreatheSteps},  // 32 frames of 256 KiB
      {1024, 4},                  // 4 MiB a frame: four steps
      {2200, 0},                  // one frame above the cap
  };
  for (const Case& c : cases) {
    // Each size starts with an empty cache, without frames left by the one before.
    ClearHoverBreatheFrames();
    const auto image = Solid(c.side, c.side, 0x80402010);
    // Holding the frames themselves keeps them alive, so a freed frame's address cannot come back
    // for another one and hide it from the count.
    std::set<std::shared_ptr<PixelImage>> frames;
    for (uint64_t ms = 0; ms < 2000; ms += 10) {
      runtime.nowMs = ms;
      const auto frame = HoverBreatheImage(runtime, v, hovered, image);
      if (frame != image) frames.insert(frame);
    }
    EXPECT_EQ(frames.size(), c.frames) << c.side;
    uint64_t bytes = 0;
    for (const auto& f : frames) bytes += static_cast<uint64_t>(f->stride) * f->height;
    EXPECT_LE(bytes, kCap) << c.side;
  }
  ClearHoverBreatheFrames();
}

// The image is put together by hand because Allocate lays out 4 bytes a pixel. BC7 stores each 4 x
// 4 block in 16 bytes, so 8 x 4 pixels are two blocks: 32 bytes in a single row of blocks, which
// is also the stride.
TEST_F(RolePaintersTest, HoverBreatheDecodesABc7ImageIntoACopy) {
  SkinRoleVisual& v = Add("main.play", SkinVisualKind::Button, 8, 8);
  v.hoverBreathe = true;
  auto bc7 = std::make_shared<PixelImage>(MemCategory::General, "test.bc7");
  ASSERT_TRUE(bc7->storage.Reserve(2 * 16));
  std::memset(bc7->storage.data, 0, 32);
  bc7->pixels = bc7->storage.data;
  bc7->width = 8;
  bc7->height = 4;
  bc7->stride = 32;
  bc7->format = PixelImageFormat::Bc7;
  // Allocate was not called, so the id has to be drawn here.
  bc7->id = NextPixelImageId();
  const uint64_t id = bc7->id;

  // The decoder hook is global, so its value is saved to be put back. With no decoder set, the
  // image comes back unbreathed.
  const Bc7DecodeFn saved = Bc7DecodeHook.exchange(nullptr);
  EXPECT_EQ(HoverBreatheImage(runtime, v, {1, 0, 0, 0, 0}, bc7), bc7);
  Bc7DecodeHook = DecodeBc7ImageHook;
  // Empties the cache so that nothing from the call without a decoder can answer the next one.
  ClearHoverBreatheFrames();
  const auto frame = HoverBreatheImage(runtime, v, {1, 0, 0, 0, 0}, bc7);
  // Put back before the ASSERT below, which leaves the test at once on failure and would otherwise
  // leave the changed hook to later tests.
  Bc7DecodeHook = saved;
  ASSERT_NE(frame, bc7);
  EXPECT_EQ(frame->format, PixelImageFormat::Bgra);
  EXPECT_EQ(frame->width, 8);
  EXPECT_EQ(bc7->format, PixelImageFormat::Bc7);  // the shared image is left alone
  EXPECT_EQ(bc7->id, id);
  EXPECT_EQ(bc7->stride, 32);
}

// The scale is the drawn size over the declared size, and the picture grows by it. The 60 x 50
// picture in an 80 wide rectangle is scaled by 80 / 40 = 2 to 120 x 100 and centred on (50, 50),
// which puts its left edge at -10, outside the rectangle. The 20 x 20 one becomes 40 x 40 and
// stays at the top left corner.
TEST_F(RolePaintersTest, PicturesArePlacedFromTheDesignSize) {
  SkinRoleVisual& v = Add("main.btn", SkinVisualKind::Button, 40, 40);
  struct Case {
    const char* name;
    int32_t w, h;    // declared size
    int32_t iw, ih;  // picture
    RenderRect rect;
    RenderRectF placed;
    // True in the rows where one picture pixel lands on one scene pixel; the scaled rows expect
    // false.
    bool point;
  };
  const Case cases[] = {
      {"same size at scale 1", 40, 40, 40, 40, {0, 0, 40, 40}, {0, 0, 40, 40}, true},
      {"same size at scale 1.25", 40, 40, 40, 40, {0, 0, 50, 50}, {0, 0, 50, 50}, false},
      {"larger picture centred", 40, 40, 60, 50, {10, 10, 90, 90}, {-10, 0, 110, 100}, false},
      {"no declared size", 0, 0, 30, 20, {0, 0, 100, 100}, {35, 40, 65, 60}, true},
      {"smaller picture anchored", 40, 40, 20, 20, {0, 0, 80, 80}, {0, 0, 40, 40}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.Reset(400, 300, 255);
    v.width = c.w;
    v.height = c.h;
    v.images = RoleImageSet();
    v.images[S::Normal] = Solid(c.iw, c.ih);
    // Without a declared size these stay 0, and the picture is drawn at its own 30 x 20 in the
    // middle.
    v.images.imageWidth = c.w > 0 ? c.iw : 0;
    v.images.imageHeight = c.h > 0 ? c.ih : 0;
    PaintRoleVisual(scene, runtime, v, c.rect, {}, nullptr);
    ASSERT_EQ(scene.items.size(), 1u);
    EXPECT_FLOAT_EQ(Item(0).dest.left, c.placed.left);
    EXPECT_FLOAT_EQ(Item(0).dest.top, c.placed.top);
    EXPECT_FLOAT_EQ(Item(0).dest.right, c.placed.right);
    EXPECT_FLOAT_EQ(Item(0).dest.bottom, c.placed.bottom);
    EXPECT_EQ(Item(0).pointSampling, c.point);
  }
}

TEST_F(RolePaintersTest, PlayStatesLedTextsAndSpin) {
  Add("main.state", SkinVisualKind::PlayState, 10, 10);
  Add("main.led", SkinVisualKind::Led, 40, 20);
  SkinRoleVisual& state = At("main.state");
  state.images[S::Normal] = Solid(10, 10);
  state.images[S::Stopped] = Solid(10, 10);
  state.images[S::Playing] = Solid(10, 10);
  state.spinWhen = 1;
  // Over the 2 seconds set below, a speed of 45 turns the playing image by 90.
  state.spinSpeed = 45;
  runtime.nowMs = 2000;
  // Playing, paused, then stopped, which fixes the order of the three items checked below.
  for (uint8_t s : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    PaintRoleVisual(scene, runtime, state, {0, 0, 10, 10}, {0, 0, 0, s, 0}, nullptr);
  }
  ASSERT_EQ(scene.items.size(), 3u);
  EXPECT_EQ(Item(0).image.id, state.images[S::Playing]->id);
  EXPECT_EQ(Item(1).image.id, state.images[S::Normal]->id);  // no paused image: not the stopped
  EXPECT_EQ(Item(2).image.id, state.images[S::Stopped]->id);
  EXPECT_FLOAT_EQ(Item(0).rotation, 90);

  // The LED has no images, so it draws text: first unlit, then lit through the checked field of
  // the state.
  SkinRoleVisual& led = At("main.led");
  led.textDisplay = true;
  scene.Reset(400, 300, 255);
  PaintRoleVisual(scene, runtime, led, {0, 0, 40, 20}, {}, nullptr);
  PaintRoleVisual(scene, runtime, led, {0, 0, 40, 20}, {0, 0, 1, 0, 0}, nullptr);
  ASSERT_EQ(scene.items.size(), 2u);
  const RenderColorF unlit = MakePremultipliedColor(104 | 108 << 8 | 111 << 16, 255);
  EXPECT_FLOAT_EQ(Item(0).color.r, unlit.r);
  EXPECT_FLOAT_EQ(Item(0).color.g, unlit.g);
  EXPECT_FLOAT_EQ(Item(0).color.b, unlit.b);
  EXPECT_FLOAT_EQ(Item(1).color.r, 0xE8 / 255.0f);
  EXPECT_EQ(Item(0).dest.right - Item(0).dest.left, 3 * 6 + 1);  // "LED" in the box font
  EXPECT_GT(Item(1).dest.right - Item(1).dest.left, 0);
}

TEST_F(RolePaintersTest, PlayModeButtonsDrawBaseIconAndSwitch) {
  Add("main.mode", SkinVisualKind::PlayMode, 40, 40);
  for (const char* part : {"main.mode.sequential", "main.mode.loop_all", "main.mode.loop_one",
                           "main.mode.shuffle", "main.mode.switch"}) {
    Add(part, SkinVisualKind::Part, 40, 40, "main.mode");
    // Every part has an image of its own, so an item's image id tells which part was drawn.
    At(part).images[S::Normal] = Solid(4, 4);
  }
  SkinRoleVisual& mode = At("main.mode");
  // Sequential and loop_all have no entry here, yet their icons are still found below.
  mode.parts = {{"switch", ""}, {"shuffle", "main.mode.shuffle"}};
  mode.images[S::Normal] = Solid(40, 40);
  mode.playModeIconOffsetX = 4;
  auto idOf = [&](const char* id) { return At(id).images[S::Normal]->id; };

  // Drawn 60 wide: the icon moves lroundf(4 x 1.5) = 6 pixels; sequential is allowed by the
  // default mask, so the switch shows.
  PaintPlayModeRole(scene, runtime, mode, {0, 0, 60, 60}, {}, nullptr);
  ASSERT_EQ(scene.items.size(), 3u);
  EXPECT_EQ(Item(0).image.id, mode.images[S::Normal]->id);
  EXPECT_EQ(Item(1).image.id, idOf("main.mode.sequential"));
  EXPECT_EQ(Item(1).dest.left, 6);
  // The switch is drawn last, over the icon, and does not move with the icon offset.
  EXPECT_EQ(Item(2).image.id, idOf("main.mode.switch"));
  EXPECT_EQ(Item(2).dest.left, 0);

  // Modes without sequential: the substitute icon (loop all), and no switch for sequential.
  mode.hasPlayModes = true;
  // The state still asks for sequential, which this mask leaves out. Two items remain: the base
  // and the substitute icon.
  mode.playModes = 2 | 4;
  scene.Reset(400, 300, 255);
  PaintPlayModeRole(scene, runtime, mode, {0, 0, 40, 40}, {}, nullptr);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(Item(1).image.id, idOf("main.mode.loop_all"));

  // Shuffle through its "parts" entry, hidden parts skipped.
  mode.playModes = 8;
  // State 0 hides the switch, so the two items are the base and the shuffle icon.
  runtime.SetVisualState("main.mode.switch", 0);
  scene.Reset(400, 300, 255);
  PaintPlayModeRole(scene, runtime, mode, {0, 0, 40, 40}, {0, 0, 0, 0, 2}, nullptr);
  ASSERT_EQ(scene.items.size(), 2u);
  EXPECT_EQ(Item(1).image.id, idOf("main.mode.shuffle"));
}

}  // namespace
}  // namespace ztest
