/*
 * Exercises the questions a SkinRuntime answers about a skin package: what is visible, how opaque
 * it is, which play mode it shows, how far it has turned and what lies under a point. The runtime
 * reads the package through a pointer and adds state of its own, namely overrides, a visibility
 * cache, clocks and a remembered play mode. SetVisualState and ClearVisualState keep the cache in
 * step with the overrides, while direct edits to records do not. The last tests drive the runtime
 * through SkinSet, which feeds it the clock and the mode of the queue.
 */
#include "skin/SkinRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HandBuiltSkin.h"
#include "platform/sys/Clock.h"
#include "skin/SkinSet.h"

namespace {

// Fixture with a chain of three: main.play lies in main.panel, which lies in main.window. Tests
// add further visuals to the same package as they need them.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, 400, 300);
    skin.Add("main.panel", SkinVisualKind::Part, 10, 10, 200, 100, "main.window");
    skin.Add("main.play", SkinVisualKind::Button, 20, 20, 40, 40, "main.panel");
    // The runtime only points at the package. The skin is declared before the runtime, so it is
    // destroyed after it.
    runtime.package = &skin.package;
    runtime.onVisibilityChanged = [this](const std::string& id) { notified.push_back(id); };
  }
  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  std::vector<std::string> notified;
};

TEST_F(RuntimeTest, AHiddenParentHidesItsChildAndOnlyRealChangesNotify) {
  EXPECT_TRUE(runtime.IsVisible("main.play"));
  EXPECT_TRUE(runtime.SetVisualState("main.panel", 0));
  EXPECT_FALSE(runtime.IsVisible("main.play"));
  // The return value tells whether the visual's effective visibility changed, not whether an
  // override was stored.
  EXPECT_FALSE(runtime.SetVisualState("main.play", 1));  // on, but its parent is off
  EXPECT_FALSE(runtime.IsVisible("main.play"));
  EXPECT_TRUE(runtime.SetVisualState("main.panel", 1));
  EXPECT_TRUE(runtime.IsVisible("main.play"));  // the cache was emptied
  // Only the visual that was set is reported. main.play also vanished and came back with its
  // panel, but brings no entry of its own.
  EXPECT_EQ(notified, (std::vector<std::string>{"main.panel", "main.panel"}));

  notified.clear();
  EXPECT_FALSE(runtime.SetVisualState("main.window", 1));  // equals the default
  EXPECT_FALSE(runtime.ClearVisualState("main.window"));   // the override holds the default
  EXPECT_FALSE(runtime.ClearVisualState("main.unknown"));
  EXPECT_FALSE(runtime.SetVisualState("main.unknown", 1));
  EXPECT_TRUE(notified.empty());

  skin.At("main.play").visible = false;
  // The record was edited behind the runtime's back, so a cached answer for main.play would still
  // say visible. Overrides and cache are both emptied by hand to start from the record alone.
  runtime.stateOverrides.clear();
  runtime.visibleCache.clear();
  EXPECT_FALSE(runtime.ClearVisualState("main.play"));  // no override
  EXPECT_TRUE(runtime.SetVisualState("main.play", 1));
  // An override wins over the record. Once it is cleared, the lookup falls back to the record's
  // visible flag, here 0.
  EXPECT_EQ(LookupVisualState(runtime, "main.play", skin.At("main.play")), 1);
  EXPECT_TRUE(runtime.ClearVisualState("main.play"));
  EXPECT_EQ(LookupVisualState(runtime, "main.play", skin.At("main.play")), 0);
  EXPECT_FALSE(runtime.IsVisible(""));
  // A runtime without a package shows nothing.
  SkinRuntime none;
  EXPECT_FALSE(none.IsVisible("main.play"));
}

TEST_F(RuntimeTest, VisibilityFollowsAtMostThirtyTwoVisuals) {
  // main.window, then c1 .. c31: 32 visuals in the chain.
  std::string parent = "main.window";
  // Runs one step past the limit: main.c31 closes a chain of 32 visuals, while main.c32 would need
  // a 33rd to reach the window and so counts as hidden.
  for (int i = 1; i <= 32; ++i) {
    const std::string id = "main.c" + std::to_string(i);
    skin.Add(id, SkinVisualKind::Part, 0, 0, 1, 1, parent);
    parent = id;
  }
  EXPECT_TRUE(runtime.IsVisible("main.c31"));
  EXPECT_FALSE(runtime.IsVisible("main.c32"));
  // A parent cycle ends hidden instead of looping.
  skin.Add("main.x", SkinVisualKind::Part, 0, 0, 1, 1, "main.y");
  skin.Add("main.y", SkinVisualKind::Part, 0, 0, 1, 1, "main.x");
  EXPECT_FALSE(runtime.IsVisible("main.x"));
}

TEST_F(RuntimeTest, AlphaComesFromTheOpacityPercent) {
  struct Case {
    int32_t opacity;
    uint8_t alpha;
  };
  // The percentage is clamped to 0..100, scaled to 255 and rounded to nearest: 50 gives 127.5 and
  // so 128, 1 gives 2.55 and so 3, 99 gives 252.45 and so 252.
  for (const Case c : {Case{50, 128}, Case{1, 3}, Case{100, 255}, Case{250, 255}, Case{0, 0},
                       Case{-5, 0}, Case{99, 252}}) {
    skin.At("main.play").opacity = c.opacity;
    EXPECT_EQ(runtime.VisualAlpha("main.play"), c.alpha) << c.opacity;
  }
  // A hidden parent forces the alpha to 0, even at full opacity.
  runtime.SetVisualState("main.panel", 0);
  skin.At("main.play").opacity = 100;
  EXPECT_EQ(runtime.VisualAlpha("main.play"), 0);
}

TEST_F(RuntimeTest, PlayModeVisualsShowWhatTheirMaskAllows) {
  SkinRoleVisual& mode =
      skin.Add("main.mode", SkinVisualKind::PlayMode, 0, 0, 10, 10, "main.window");
  mode.hasPlayModes = true;
  mode.playModes = 8 | 4;  // shuffle and loop one
  // This refers to the record inside the package, so the changes made through At further down show
  // through it.
  const SkinRoleVisual& v = skin.At("main.mode");
  // Sequential is not in the mask and nothing is remembered yet, so an allowed mode stands in.
  // With both loop one and shuffle allowed, loop one is taken.
  EXPECT_EQ(runtime.ShownPlayMode(v, PlayModeVisual::Sequential), PlayModeVisual::LoopOne);
  EXPECT_EQ(runtime.ShownPlayMode(v, PlayModeVisual::Shuffle), PlayModeVisual::Shuffle);
  runtime.RememberPlayMode(PlayModeVisual::Shuffle);
  runtime.RememberPlayMode(PlayModeVisual::Sequential);  // not allowed: the memory stays
  EXPECT_EQ(runtime.ShownPlayMode(v, PlayModeVisual::Sequential), PlayModeVisual::Shuffle);
  EXPECT_EQ(runtime.ShownPlayMode(v, PlayModeVisual::LoopAll), PlayModeVisual::Shuffle);

  skin.At("main.mode").playModes = 0;  // counts as sequential only
  EXPECT_EQ(runtime.ShownPlayMode(v, PlayModeVisual::LoopOne), PlayModeVisual::Sequential);
  // Without hasPlayModes the mask is ignored, even though it is still 0.
  skin.At("main.mode").hasPlayModes = false;  // shows whatever the player does
  EXPECT_EQ(runtime.ShownPlayMode(v, PlayModeVisual::LoopOne), PlayModeVisual::LoopOne);
}

TEST_F(RuntimeTest, SpinningVisualsTurnWithTheirClock) {
  SkinRoleVisual v;
  v.spinSpeed = 90.0f;
  struct Case {
    uint8_t when;
    bool ccw;
    uint64_t nowMs, playMs;
    float angle;
  };
  // The angle is speed times seconds, reduced to one turn: 90 degrees a second for 10 s is 900,
  // which leaves 180. Counter-clockwise takes the rest of the turn, so 5 s gives 90 one way and
  // 270 the other. A spinWhen of 1 reads nowMs, 2 reads playClockMs, and 0 stands still.
  static const Case kCases[] = {
      {1, false, 10'000, 0, 180.0f}, {1, true, 10'000, 0, 180.0f},    {1, false, 5'000, 0, 90.0f},
      {1, true, 5'000, 0, 270.0f},   {2, false, 5'000, 1'000, 90.0f}, {0, false, 5'000, 0, 0.0f},
  };
  for (const Case& c : kCases) {
    v.spinWhen = c.when;
    v.spinCounterClockwise = c.ccw;
    runtime.nowMs = c.nowMs;
    runtime.playClockMs = c.playMs;
    EXPECT_NEAR(SpinAngleOf(runtime, v), c.angle, 1e-3) << c.nowMs << (c.ccw ? " ccw" : "");
  }
  // Products that are no number turn nothing; huge ones still land inside one turn.
  v.spinWhen = 1;
  v.spinCounterClockwise = false;
  // 3e38 is still a finite float, but ten seconds of it exceed the largest float, about 3.4e38,
  // and so become infinite. All three speeds must give exactly 0.
  for (const float speed :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e38f}) {
    v.spinSpeed = speed;
    runtime.nowMs = 10'000;
    EXPECT_EQ(SpinAngleOf(runtime, v), 0.0f) << speed;
  }
  // At 1 ms the product is about 1e27, which is huge but finite, so it is reduced to one turn
  // rather than dropped.
  v.spinSpeed = 1e30f;
  runtime.nowMs = 1;
  const float a = SpinAngleOf(runtime, v);
  EXPECT_GE(a, 0.0f);
  EXPECT_LT(a, 360.0f);
}

TEST_F(RuntimeTest, EqualizerSlotsAndThumbsFollowTheBandPitch) {
  // The default of 11 bands over a width of 220 gives a pitch of 20, with the first centre at 110.
  // No eq.slot visual exists yet, so a slot is 24 wide: 98 to 122 for band 0 and 118 to 142 for
  // band 1. Neighbouring slots therefore overlap by 4.
  SkinRoleVisual& bands = skin.Add("eq.bands", SkinVisualKind::VSliderBank, 100, 50, 220, 120);
  // Each entry moves the top of its own band: band 1 starts at 50 + 5 = 55. The list may be
  // shorter than the number of bands.
  bands.bandOffsetY = {0, 5};
  RenderRect slot;
  ASSERT_TRUE(runtime.EqSlotRect("eq.bands", 0, 100, 50, 220, 120, &slot));
  EXPECT_EQ(slot.left, 98);
  EXPECT_EQ(slot.right, 122);
  EXPECT_EQ(slot.bottom, 170);
  ASSERT_TRUE(runtime.EqSlotRect("eq.bands", 1, 100, 50, 220, 120, &slot));
  EXPECT_EQ(slot.left, 118);
  EXPECT_EQ(slot.top, 55);
  EXPECT_FALSE(runtime.EqSlotRect("eq.bands", 11, 100, 50, 220, 120, &slot));
  EXPECT_FALSE(runtime.EqSlotRect("eq.bands", -1, 100, 50, 220, 120, &slot));
  // A width of 5 shared by 11 bands leaves a whole-number pitch of 0, so there is no slot to
  // report.
  EXPECT_FALSE(runtime.EqSlotRect("eq.bands", 0, 100, 50, 5, 120, &slot));  // no pitch

  // Centres lie 20 apart at 110, 130, ...: 120 is equally near bands 0 and 1.
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 120, 60), 0);
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 121, 60), 1);
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 50, 60), -1);
  // Narrow slots 40 apart leave gaps between the thumb margins: there the band under the point
  // is the width / n share, the last one taking the remainder.
  skin.Add("eq.slot", SkinVisualKind::Part, 0, 0, 2, 10);
  // 445 / 11 gives a pitch of 40 with 5 left over, and the centres move to 120, 160, 200 and so
  // on. The offset 75 / 40 falls in band 1. The offset 444 / 40 would be 11, one past the end, and
  // is held at band 10.
  skin.At("eq.bands").width = 445;
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 100 + 60, 60), 1);  // on thumb 1
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 100 + 75, 60), 1);  // between thumbs 1 and 2
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 100 + 444, 60), 10);
  // A hidden bank can't be hit, even at a point that found band 1 before.
  runtime.SetVisualState("eq.bands", 0);
  EXPECT_EQ(runtime.HitTestEqThumb("eq.bands", 121, 60), -1);
}

TEST_F(RuntimeTest, SliderThumbsGrabAroundTheirTrack) {
  skin.Add("main.seek", SkinVisualKind::HSlider, 10, 200, 300, 4, "main.window");
  // With no "thumb" entry in the slider's parts, the thumb is found by its id, the slider's own
  // plus ".thumb".
  skin.Add("main.seek.thumb", SkinVisualKind::Part, 0, 0, 16, 4, "main.seek");
  EXPECT_EQ(runtime.SliderThumbWidth("main.seek"), 16);
  EXPECT_EQ(runtime.SliderThumbHeight("main.seek"), 4);
  const RenderRect track{10, 200, 310, 204};
  // Sideways the area grows by half the 16-wide thumb plus 10, which makes 18. Its height is the 4
  // of the thumb plus 12 above and below, centred on the middle of the track at 202.
  const RenderRect grab = runtime.ThumbRect("main.seek", track);
  EXPECT_EQ(grab.left, 10 - 18);
  EXPECT_EQ(grab.right, 310 + 18);
  EXPECT_EQ(grab.Height(), 28);
  EXPECT_EQ(grab.top, 202 - 14);

  skin.At("main.seek").parts["thumb"] = "main.knob";  // a thumb named in parts, sized by image
  // main.seek.thumb still exists, so this also shows that the entry in parts wins. The knob has no
  // width of its own, and the width of its image stands in.
  skin.Add("main.knob", SkinVisualKind::Part, 0, 0, 0, 0, "main.window").images.imageWidth = 30;
  EXPECT_EQ(runtime.SliderThumbWidth("main.seek"), 30);
  EXPECT_EQ(runtime.ThumbRect("main.seek", RenderRect{}).Width(), 0);  // empty stays
  // A rotary slider is grabbed around its own rectangle: 10 to the left and 12 above, with the
  // 30-wide thumb adding nothing.
  skin.At("main.seek").rotarySlider = true;
  const RenderRect knob = runtime.ThumbRect("main.seek", track);
  EXPECT_EQ(knob.left, 0);
  EXPECT_EQ(knob.top, 188);
}

TEST(InsetRange, ClampsPercentagesAndKeepsALength) {
  struct Case {
    int32_t start, length, a, b, outStart, outLength;
  };
  // Each percentage is held to 0..49, so the two insets can't meet: 60 becomes 49 and takes 98 of
  // 200, 10 takes 20, and 82 remain. A length of 0 still comes out as 1, and a negative percentage
  // counts as 0.
  static const Case kCases[] = {
      {0, 200, 60, 10, 98, 82}, {10, 200, 10, 10, 30, 160}, {5, 0, 10, 10, 5, 1},
      {0, 1, 49, 49, 0, 1},     {0, 100, -5, 0, 0, 100},
  };
  for (const Case& c : kCases) {
    int32_t s = 0, l = 0;
    InsetRangeByPercent(c.start, c.length, c.a, c.b, &s, &l);
    EXPECT_EQ(s, c.outStart) << c.a << "/" << c.b;
    EXPECT_EQ(l, c.outLength) << c.a << "/" << c.b;
  }
}

TEST_F(RuntimeTest, HitTestsFindTheTopmostInteractiveVisual) {
  // Covers the same square as main.play. It is added later and therefore lies on top until it is
  // hidden below.
  skin.Add("main.cover", SkinVisualKind::Button, 20, 20, 40, 40, "main.window").action = "cover";
  skin.Add("main.seek", SkinVisualKind::HSlider, 100, 200, 200, 4, "main.window").action = "seek";
  skin.Add("main.title", SkinVisualKind::Label, 0, 0, 400, 20, "main.window");
  skin.At("main.play").action = "play";
  RoleHit hit;
  ASSERT_TRUE(runtime.HitTestRole("main", 30, 30, &hit));
  EXPECT_EQ(hit.id, "main.cover");  // painted above main.play
  EXPECT_EQ(hit.action, "cover");
  runtime.SetVisualState("main.cover", 0);
  ASSERT_TRUE(runtime.HitTestRole("main", 30, 30, &hit));
  EXPECT_EQ(hit.id, "main.play");
  EXPECT_EQ(hit.kind, static_cast<int32_t>(SkinVisualKind::Button));
  // The point is 5 left of the track and 5 above it, outside the slider's own rectangle.
  ASSERT_TRUE(runtime.HitTestRole("main", 95, 195, &hit));  // within the thumb margin
  EXPECT_EQ(hit.id, "main.seek");
  ASSERT_TRUE(runtime.HitTestRole("main", 5, 5, &hit));
  // A label without an action is still hit, but it is reported as a plain part with an empty
  // action.
  EXPECT_EQ(hit.id, "main.title");
  EXPECT_EQ(hit.kind, static_cast<int32_t>(SkinVisualKind::Part));
  EXPECT_EQ(hit.action, "");
  // Only the window lies under this point, and a window is no hit. The next point lies in
  // main.panel, which as a part without an action is passed over too. It also sits on the right
  // edge of main.play, 20 + 40 = 60, which is exclusive.
  EXPECT_FALSE(runtime.HitTestRole("main", 350, 100, &hit));
  EXPECT_FALSE(runtime.HitTestRole("main", 60, 30, &hit));  // right edges are outside
}

TEST_F(RuntimeTest, AccentAndVisualizerColoursFallBackInTurn) {
  // The visualizer asks the main.vis record first, then --color-vis, then the accent. The accent
  // itself falls back to a built-in colour when the sheet has no --color-accent or there is no
  // package.
  EXPECT_EQ(AccentColor(runtime), 0xA8F04Eu);
  EXPECT_EQ(VisualizerColor(runtime), 0xA8F04Eu);
  skin.package.sheet.variables["--color-accent"] = "#102030";
  // CSS writes red first and the stored value has blue in the high byte, so #102030 becomes
  // 0x302010.
  EXPECT_EQ(AccentColor(runtime), 0x302010u);
  EXPECT_EQ(VisualizerColor(runtime), 0x302010u);
  skin.package.sheet.variables["--color-vis"] = "#ff0000";
  EXPECT_EQ(VisualizerColor(runtime), 0x0000FFu);
  SkinRoleVisual& vis = skin.Add("main.vis", SkinVisualKind::Part, 0, 0, 1, 1, "main.window");
  vis.color = 0x00FF00;
  EXPECT_EQ(VisualizerColor(runtime), 0x0000FFu);  // colour not set by the skin
  skin.At("main.vis").hasColor = true;
  EXPECT_EQ(VisualizerColor(runtime), 0x00FF00u);
  EXPECT_EQ(AccentColor(SkinRuntime{}), 0xA8F04Eu);
}

TEST(SkinSetClock, TicksReadTheInjectedClockAndCountOnlyPlayingTime) {
  // The clock starts at 5,000,000,000 ns, which the runtime shows as 5000 ms. It is put in place
  // before the set exists, so no tick can read the real time.
  zsys::VirtualClock clock(5'000'000'000);
  zsys::ScopedClock scope(clock);
  SkinSet set;
  set.Tick(true);  // the first tick has no interval before it
  EXPECT_EQ(set.runtime.nowMs, 5'000u);
  EXPECT_EQ(set.runtime.playClockMs, 0u);
  clock.AdvanceMs(33);
  set.Tick(true);
  // An interval is judged by the flag of the tick that ends it. These 200 ms end in Tick(false)
  // and are left out, so the play clock holds 33 + 33 = 66, while nowMs moves on by all 266.
  clock.AdvanceMs(200);
  set.Tick(false);
  clock.AdvanceMs(33);
  set.Tick(true);
  EXPECT_EQ(set.runtime.nowMs, 5'266u);
  EXPECT_EQ(set.runtime.playClockMs, 66u);
}

TEST(SkinSetClock, QueueModesBecomeVisualModes) {
  EXPECT_EQ(VisualPlayMode(PlayMode::Sequential), PlayModeVisual::Sequential);
  EXPECT_EQ(VisualPlayMode(PlayMode::RepeatOne), PlayModeVisual::LoopOne);
  EXPECT_EQ(VisualPlayMode(PlayMode::Shuffle), PlayModeVisual::Shuffle);
  EXPECT_EQ(VisualPlayMode(PlayMode::RepeatAll), PlayModeVisual::LoopAll);
  // A value outside the enum falls back to sequential.
  EXPECT_EQ(VisualPlayMode(static_cast<PlayMode>(9)), PlayModeVisual::Sequential);

  ztest::HandBuiltSkin skin;
  SkinSet set;
  SkinRoleVisual& mode = skin.Add("main.mode", SkinVisualKind::PlayMode, 0, 0, 10, 10);
  mode.hasPlayModes = true;
  mode.playModes = 2 | 1;  // sequential and loop all
  set.runtime.package = &skin.package;
  // The mode of the queue is turned into a visual mode and then offered to the runtime's memory.
  // The mask allows RepeatAll, so it is kept. Shuffle is not in the mask and leaves the memory
  // alone, so a shuffling queue still shows loop all.
  set.RememberQueuePlayMode(PlayMode::RepeatAll);
  set.RememberQueuePlayMode(PlayMode::Shuffle);
  EXPECT_EQ(set.runtime.ShownPlayMode(skin.At("main.mode"), PlayModeVisual::Shuffle),
            PlayModeVisual::LoopAll);
}

}  // namespace
