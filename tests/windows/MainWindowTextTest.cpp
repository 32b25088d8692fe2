#include "windows/MainWindowText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "render/PainterFixture.h"
#include "support/DrawnText.h"

namespace {

TEST(MainWindowText, MarqueeRestsTenSecondsThenScrolls48PixelsPerSecond) {
  // A 200 px text in a 100 px line: gap max(48, 33) = 48, one cycle 248 px = 5166.67 ms + 10 s.
  struct Case {
    uint64_t now;
    int32_t offset;
  } const kCases[] = {
      {1000, 0},    {10999, 0},   {11000, 0}, {12000, 48},
      {13500, 120}, {16166, 247}, {16167, 0}, {27167, 48},
  };
  MarqueeState m;
  for (const Case& c : kCases) {
    EXPECT_EQ(MarqueeOffset(m, u"long title", 200, 100, c.now), c.offset) << c.now;
    EXPECT_EQ(m.text, u"long title");
    EXPECT_EQ(m.startMs, 1000u);
  }
  // Another text restarts the rest; a wide rectangle's gap is a third of it.
  EXPECT_EQ(MarqueeOffset(m, u"other", 200, 100, 30000), 0);
  EXPECT_EQ(m.startMs, 30000u);
  EXPECT_EQ(MarqueeOffset(m, u"other", 200, 100, 41000), 48);
  MarqueeState wide;
  MarqueeOffset(wide, u"t", 400, 300, 0);  // cycle 500 px
  EXPECT_EQ(MarqueeOffset(wide, u"t", 400, 300, 10000 + 10416), 499);
  EXPECT_EQ(MarqueeOffset(wide, u"t", 400, 300, 10000 + 10417), 0);
  // A text that fits never scrolls and empties the state.
  EXPECT_EQ(MarqueeOffset(m, u"other", 100, 100, 50000), 0);
  EXPECT_TRUE(m.text.empty());
}

TEST(MainWindowText, LcdTimeAndVolumeTexts) {
  struct TimeCase {
    double seconds;
    std::u16string text;
  } const kTimes[] = {
      {0, u"00:00"},
      {59.4, u"00:59"},
      {3599.4, u"59:59"},
      {3599.6, u"1:00:00"},
      {36061, u"10:01:01"},
      {-5, u"00:00"},
      {std::numeric_limits<double>::quiet_NaN(), u"00:00"},
  };
  for (const TimeCase& c : kTimes) EXPECT_EQ(FormatLcdTime(c.seconds), c.text) << c.seconds;

  struct VolumeCase {
    float volume;
    std::u16string text;
  } const kVolumes[] = {
      {0.126f, u"13"}, {1.0f, u"100"}, {1.5f, u"100"}, {-0.2f, u"0"}, {0.005f, u"1"}};
  for (const VolumeCase& c : kVolumes) EXPECT_EQ(FormatVolumeText(c.volume), c.text) << c.volume;

  MainWindowTextFacts f;
  f.playback = {true, 42, 200};
  EXPECT_EQ(LcdSeconds(f), 42);
  f.seekPreviewing = true;
  f.seekPreview = 0.25;
  EXPECT_EQ(LcdSeconds(f), 50);
  f.playback.duration = 0;
  EXPECT_EQ(LcdSeconds(f), 42);
  f.playback.trackOpen = false;
  EXPECT_EQ(LcdSeconds(f), 0);
}

TEST(MainWindowText, ArtistLineSize) {
  struct Case {
    int32_t fontSize, artistSize, expected;
  } const kCases[] = {{0, 0, 12}, {11, 0, 10}, {20, 0, 18}, {20, 15, 15}, {9, 0, 10}};
  for (const Case& c : kCases) {
    SkinRoleVisual v;
    v.fontSize = c.fontSize;
    v.artistSize = c.artistSize;
    EXPECT_EQ(ArtistFontSize(v), c.expected) << c.fontSize << " " << c.artistSize;
  }
}

class MainWindowTextRoleTest : public ztest::PainterTest {
 protected:
  bool Draw(const SkinRoleVisual& v, RenderRect rect) {
    scene.Reset(400, 300, 255);
    return DrawMainWindowTextRole(scene, runtime, v, rect, nullptr, facts, state);
  }
  MainWindowTextFacts facts;
  MainWindowTextState state;
};

TEST_F(MainWindowTextRoleTest, TitlePullsInBeforeTheTitleBarButtons) {
  SkinRoleVisual& title = Add("main.title", SkinVisualKind::Label, 520, 20);
  Add("main.close", SkinVisualKind::Button, 30, 20);
  Add("main.menu", SkinVisualKind::Button, 0, 20);  // no width: ignored
  SkinRoleVisual& t = At("main.title");
  t.x = 10;
  At("main.close").x = 520;
  At("main.menu").x = 100;
  (void)title;
  EXPECT_EQ(TitleRightEdge(&skin.package, t, {0, 0, 600, 20}), 586);
  At("main.close").x = 530;  // at the title's end: not inside
  EXPECT_EQ(TitleRightEdge(&skin.package, t, {0, 0, 600, 20}), 600);
  At("main.close").x = 10;  // at its start: not inside either
  EXPECT_EQ(TitleRightEdge(&skin.package, t, {0, 0, 600, 20}), 600);
}

TEST_F(MainWindowTextRoleTest, LineColourFallsBackToTheDimmedAccent) {
  SkinRoleVisual v;
  EXPECT_EQ(MainLineColor(runtime, v), 0x5C842Bu);  // 0xA8F04E less 45 % per channel
  v.hasColor = true;
  v.color = 0x123456;
  EXPECT_EQ(MainLineColor(runtime, v), 0x123456u);
}

TEST_F(MainWindowTextRoleTest, TrackLineScrollsOnlyWhenTooWide) {
  SkinRoleVisual& track = Add("main.track", SkinVisualKind::Label, 100, 20);
  track.fontSize = 10;  // box font: 5 px a character
  track.lyrics = false;
  facts.nowPlayingTitle = u"a title of thirty characters!!";  // 150 px
  facts.nowMs = 1000;
  ASSERT_TRUE(Draw(At("main.track"), {0, 0, 100, 20}));
  // Resting, the line is cut to the box with an ellipsis: 19 letters and "…", 100 px.
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_FLOAT_EQ(scene.items[0].dest.left, 0);
  EXPECT_EQ(scene.items[0].image.width, 101);
  // Resting, the line asks for no frames, only for a wake when the rest ends.
  EXPECT_FALSE(state.Animating());
  EXPECT_EQ(state.NextRestEndMs(), 11000u);
  facts.nowMs = 12000;
  Draw(At("main.track"), {0, 0, 100, 20});
  ASSERT_EQ(scene.items.size(), 2u);  // the text and its second copy
  EXPECT_FLOAT_EQ(scene.items[0].dest.left, -48);
  EXPECT_TRUE(state.Animating());
  EXPECT_EQ(state.NextRestEndMs(), 0u);

  facts.nowPlayingTitle = u"short";
  Draw(At("main.track"), {0, 0, 100, 20});
  EXPECT_EQ(scene.items.size(), 1u);
  EXPECT_FALSE(state.Animating());  // the window may stop animating
}

TEST_F(MainWindowTextRoleTest, AHebrewTitleDrawsInReadingOrder) {
  ztest::DrawnText drawn;  // over the real engine and its fonts
  ztext::TextEngine::SetInstance(&drawn);
  GdiTextTextureCache::Instance().Clear();
  SkinRoleVisual& track = Add("main.track", SkinVisualKind::Label, 400, 20);
  track.fontSize = 12;
  track.lyrics = false;
  facts.nowPlayingTitle = ztest::kMixedTitle;
  facts.nowMs = 1000;
  EXPECT_TRUE(Draw(At("main.track"), {0, 0, 400, 20}));
  ztext::TextEngine::SetInstance(&engine_);
  EXPECT_TRUE(drawn.Drew(ztest::kMixedTitleDrawn)) << drawn.Listed();
}

// A title too long for the line rests cut with an ellipsis in its own order: a Hebrew title shows
// its first letters (at the right end) and not its last.
TEST_F(MainWindowTextRoleTest, ALongTitleRestsCutAtItsEnd) {
  SkinRoleVisual& track = Add("main.track", SkinVisualKind::Label, 100, 20);
  track.fontSize = 10;  // box font: 5 px a character
  track.lyrics = false;
  std::u16string hebrew;
  for (char16_t c = 0x05D0; c <= 0x05EA; ++c) hebrew.push_back(c);  // 27 letters, 135 px
  struct Case {
    std::u16string title;
    std::u16string shown;  // left to right
  };
  const Case kCases[] = {
      {u"a title of thirty characters!!", u"a title of thirty c\u2026"},
      {hebrew, u"\u2026" + std::u16string(hebrew.rend() - 19, hebrew.rend())},
  };
  for (const Case& c : kCases) {
    ztest::DrawnText drawn(&engine_);
    ztext::TextEngine::SetInstance(&drawn);
    GdiTextTextureCache::Instance().Clear();
    state = MainWindowTextState();
    facts.nowPlayingTitle = c.title;
    facts.nowMs = 1000;
    Draw(At("main.track"), {0, 0, 100, 20});
    ztext::TextEngine::SetInstance(&engine_);
    ASSERT_EQ(scene.items.size(), 1u);
    // The whole title is measured first; the line shown is the cut one (a Latin line's ellipsis
    // put down after it).
    const std::vector<std::u16string> draws = drawn.Drawn();
    std::u16string shown;
    for (size_t i = 1; i < draws.size(); ++i) shown += draws[i];
    EXPECT_EQ(shown, c.shown) << drawn.Listed();
    EXPECT_NE(shown.find(c.title.front()), std::u16string::npos);
    EXPECT_EQ(shown.find(c.title.back()), std::u16string::npos);
  }
}

TEST_F(MainWindowTextRoleTest, BusyShowsOnlyTheSpinner) {
  SkinRoleVisual& track = Add("main.track", SkinVisualKind::Label, 100, 40);
  track.fontSize = 10;
  state.title.text = u"scrolling";
  state.artist.text = u"scrolling";
  facts.busy = true;
  facts.nowPlayingTitle = u"title";
  ASSERT_TRUE(Draw(At("main.track"), {0, 0, 100, 40}));
  EXPECT_TRUE(scene.items.empty());
  EXPECT_FALSE(scene.triangleVertices.empty());
  EXPECT_FALSE(state.Animating());
}

TEST_F(MainWindowTextRoleTest, KaraokeFillsTheSungPartWithNudgeButtons) {
  SkinRoleVisual& track = Add("main.track", SkinVisualKind::Label, 200, 40);
  track.fontSize = 10;
  track.lyrics = true;
  track.karaoke = true;
  track.hasKaraokeFill = true;
  track.karaokeFill = 0x00FFFF;
  auto lyrics = std::make_shared<LyricsSnapshot>();
  lyrics->state = LyricsSnapshot::kPresent;
  lyrics->synced = true;
  lyrics->lines = {{10, u"abcdefghij", {}}, {20, u"next", {}}};  // 50 px over 10 s
  facts.lyrics = {lyrics, 0};
  facts.hasCurrentLyricsLine = true;
  facts.nowPlayingTitle = u"title";
  state.title.text = u"was scrolling";

  struct Case {
    double position;
    float fillRight;  // the fill clip's right edge; 0 for no fill layer
  } const kCases[] = {{10, 0}, {15, 25}, {19.9, 49.5}};
  for (const Case& c : kCases) {
    facts.playback = {true, c.position, 100};
    ASSERT_TRUE(Draw(At("main.track"), {0, 0, 200, 40}));
    // Text starts at 36 (left nudge side, left aligned); then the two arrows.
    const SceneItem& base = scene.items.at(0);
    EXPECT_FLOAT_EQ(base.dest.left, 36) << c.position;
    if (c.fillRight > 0) {
      const SceneItem& fill = scene.items.at(1);
      EXPECT_NEAR(fill.clip.right, 36 + c.fillRight, 0.5) << c.position;
    }
    EXPECT_TRUE(state.lastNudge.visible);
    EXPECT_EQ(state.lastNudge.first, (RenderRect{3, 3, 15, 17}));
    EXPECT_TRUE(state.title.text.empty());
  }
}

TEST_F(MainWindowTextRoleTest, StatusDeviceAndOtherVisuals) {
  SkinRoleVisual& volume = Add("main.volume.text", SkinVisualKind::Label, 100, 20);
  volume.action = "status.volume";
  volume.fontSize = 10;
  SkinRoleVisual& device = Add("main.device", SkinVisualKind::Label, 100, 20);
  device.fontSize = 10;
  Add("main.play", SkinVisualKind::Button, 20, 20);
  facts.volume = 0.126f;
  ASSERT_TRUE(Draw(At("main.volume.text"), {0, 0, 100, 20}));
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].image.width, 11);  // "13": 2 characters of 5 px, plus 1

  facts.playingOrPaused = false;
  facts.deviceName = u"USB DAC";
  ASSERT_TRUE(Draw(At("main.device"), {0, 0, 100, 20}));
  EXPECT_TRUE(scene.items.empty());
  facts.playingOrPaused = true;
  ASSERT_TRUE(Draw(At("main.device"), {0, 0, 100, 20}));
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].image.width, 36);

  EXPECT_FALSE(Draw(At("main.play"), {0, 0, 20, 20}));
  EXPECT_TRUE(scene.items.empty());
}

TEST_F(MainWindowTextRoleTest, LcdAsTextShowsTheTime) {
  SkinRoleVisual& lcd = Add("main.lcd", SkinVisualKind::Label, 100, 20);
  lcd.fontSize = 10;
  facts.playback = {true, 3599.6, 4000};
  ASSERT_TRUE(Draw(At("main.lcd"), {0, 0, 100, 20}));
  ASSERT_EQ(scene.items.size(), 1u);
  EXPECT_EQ(scene.items[0].image.width, 36);  // "1:00:00"
}

}  // namespace
