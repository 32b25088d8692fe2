#include "render/painters/LyricsPainter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BoxFontFixture.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinRoleVisual.h"
#include "support/ConsoleRun.h"
#include "support/DrawnText.h"

namespace {

constexpr uint32_t kActive = 0x00A0FF;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Synced lines one second apart starting at `first`, texts of `chars` characters.
std::shared_ptr<LyricsSnapshot> Lines(int count, double first = 10, int chars = 2) {
  auto s = std::make_shared<LyricsSnapshot>();
  s->state = LyricsSnapshot::kPresent;
  s->synced = true;
  for (int i = 0; i < count; ++i) {
    s->lines.push_back({first + i, std::u16string(static_cast<size_t>(chars), u'a' + i), {}});
  }
  return s;
}

class LyricsPainterTest : public ztest::BoxFontTest {
 protected:
  void SetUp() override {
    BoxFontTest::SetUp();
    // Box font at 10: characters 5 px, lines 20 px (10 + 10), active lines the same size.
    visual_.fontSize = 10;
    visual_.lyricsActiveSize = 10;
    visual_.color = 0x808080;
    visual_.hasKaraoke = true;  // karaoke off unless a test turns it on
    visual_.karaoke = false;
  }

  // Paints one frame into a fresh scene; the items are the drawn lines in order.
  void Paint(std::shared_ptr<const LyricsSnapshot> snapshot, double position,
             RenderRect rect = {0, 0, 200, 300}, double scrollLine = 0, bool withVisual = true) {
    holder_.Set(std::move(snapshot));
    LyricsScrollState scroll;
    scroll.scrollLine = scrollLine;
    scroll.hasScrollLine = true;
    scene_.Reset(400, 400, 255);
    PaintLyricsRole(view_, scene_, rect, withVisual ? &visual_ : nullptr, kActive, &holder_, scroll,
                    position, 255, nullptr);
  }
  float Center(size_t item) const {
    const SceneItem& i = scene_.items.at(item);
    return (i.dest.top + i.dest.bottom) / 2;
  }

  SkinRoleVisual visual_;
  LyricsSnapshotHolder holder_;
  LyricsViewState view_;
  WindowRenderScene scene_;
};

TEST_F(LyricsPainterTest, TooSmallRectangleDrawsNothing) {
  Paint(Lines(3), 10.5, {0, 0, 200, 23});
  EXPECT_TRUE(scene_.items.empty());
  Paint(Lines(3), 10.5, {0, 0, 200, 24});
  EXPECT_FALSE(scene_.items.empty());
}

TEST_F(LyricsPainterTest, ScrollLinePlacesBlendedCentresAtTheFocus) {
  struct Case {
    double scroll;
    double position;
    float focusOffset;  // where the focus lands relative to line 2's centre, in lines
  };
  // Focus y = 150 (50 % of 300); lines are 20 px.
  for (const Case& c : {Case{2.5, -1, 0.5}, Case{2.0, 12.2, 0}, Case{kNaN, -1, -2}}) {
    Paint(Lines(6), c.position, {0, 0, 200, 300}, c.scroll);
    ASSERT_EQ(scene_.items.size(), 6u);
    EXPECT_FLOAT_EQ(Center(2) + 20 * c.focusOffset, 150.0f) << c.scroll;
  }
}

TEST_F(LyricsPainterTest, BeforeTheFirstLineTheNearestScrollLineIsCurrent) {
  for (const auto& [scroll, expected] :
       {std::pair{7.6, 4}, std::pair{-3.0, 0}, std::pair{1.4, 1}}) {
    view_.Reset();
    Paint(Lines(5), 3.0, {0, 0, 200, 300}, scroll);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(view_.lines[i].active.ready, i == expected) << scroll;
      EXPECT_EQ(scene_.items[i].color.r > scene_.items[i].color.b, i == expected) << scroll;
    }
  }
}

TEST_F(LyricsPainterTest, LinesFadeWithDistanceFromTheCurrentLine) {
  visual_.lyricsFadeMin = 40;
  visual_.lyricsFadeRange = 4;
  Paint(Lines(5), 12.5);  // line 2 current
  ASSERT_EQ(scene_.items.size(), 5u);
  EXPECT_NEAR(scene_.items[0].color.a, 178 / 255.0f, 1e-6);
  EXPECT_NEAR(scene_.items[2].color.a, 1.0f, 1e-6);

  visual_.lyricsFadeMin = 0;
  visual_.lyricsFadeRange = 2;
  view_.Reset();
  Paint(Lines(7), 13.5);  // line 3 current: lines 0, 1, 5, 6 are at or beyond the range
  EXPECT_EQ(scene_.items.size(), 3u);
}

TEST_F(LyricsPainterTest, CurrentLineSweepsUnlessItWraps) {
  visual_.karaoke = true;
  visual_.hasKaraokeFill = true;
  visual_.karaokeFill = 0x0000FF;
  auto lyrics = Lines(3);
  lyrics->lines[1].text = u"abcd";
  Paint(lyrics, 11.5);                 // half way through line 1
  ASSERT_EQ(scene_.items.size(), 4u);  // three lines and the sweep
  const SceneItem& sweep = scene_.items[2];
  EXPECT_EQ(sweep.image.id, scene_.items[1].image.id);
  EXPECT_FLOAT_EQ(sweep.clip.right - sweep.dest.left, 10.0f);  // half of the 20 px text

  // The last line sweeps over 5 seconds: one second in, a fifth of its 10 px.
  Paint(lyrics, 13.0);
  ASSERT_EQ(scene_.items.size(), 4u);
  EXPECT_FLOAT_EQ(scene_.items[3].clip.right - scene_.items[3].dest.left, 2.0f);

  // 50 characters of 5 px never fit the 192 px box: no sweep, drawn at left + 4, box wide.
  lyrics->lines[1].text = std::u16string(50, u'x');
  view_.Reset();
  Paint(lyrics, 11.5, {30, 0, 230, 300});
  ASSERT_EQ(scene_.items.size(), 3u);
  EXPECT_FLOAT_EQ(scene_.items[1].dest.left, 34.0f);
  EXPECT_FLOAT_EQ(scene_.items[1].dest.right, 34.0f + 192);
}

TEST_F(LyricsPainterTest, AHebrewLineDrawsInReadingOrder) {
  ztest::DrawnText drawn;  // over the real engine and its fonts
  ztext::TextEngine::SetInstance(&drawn);
  GdiTextTextureCache::Instance().Clear();
  auto lyrics = Lines(3);
  lyrics->lines[1].text = ztest::kMixedTitle;
  lyrics->lines[2].text = ztest::kArabicLine;
  Paint(lyrics, 11.5, {0, 0, 400, 300});
  ztext::TextEngine::SetInstance(&engine_);
  EXPECT_TRUE(drawn.Drew(ztest::kMixedTitleDrawn)) << drawn.Listed();
  // The Arabic line reads from the right: its phrases stand right to left, the number at the left
  // end.
  EXPECT_TRUE(drawn.Drew(ztest::kArabicLineDrawn)) << drawn.Listed();
}

// The sung part of a line is what has been read: a Hebrew run fills from its right edge, and a
// Latin run after it only once the Hebrew one is sung.
TEST_F(LyricsPainterTest, AHebrewLineSweepsInReadingOrder) {
  visual_.karaoke = true;
  visual_.hasKaraokeFill = true;
  visual_.karaokeFill = 0x0000FF;
  auto lyrics = Lines(3);
  // "אבגד ef" reads from the right: "ef" drawn at 0–10, the Hebrew run with its space at 10–35
  // (read from 35 leftwards).
  lyrics->lines[1].text = u"\u05D0\u05D1\u05D2\u05D3 ef";
  struct Case {
    double position;
    std::vector<std::pair<float, float>> swept;  // from the text's left edge
  };
  const Case cases[] = {
      {11.2, {{28, 35}}},          // 7 of 35 px: the first letters, at the right end
      {11.5, {{17, 35}}},          // 18 px
      {11.8, {{0, 3}, {10, 35}}},  // the Hebrew run and 3 px of "ef"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Paint(lyrics, c.position);
    ASSERT_EQ(scene_.items.size(), 3 + c.swept.size());
    const float left = scene_.items[1].dest.left;
    for (size_t k = 0; k < c.swept.size(); ++k) {
      const SceneItem& sweep = scene_.items[2 + k];
      EXPECT_EQ(sweep.image.id, scene_.items[1].image.id);
      EXPECT_FLOAT_EQ(sweep.clip.left - left, c.swept[k].first);
      EXPECT_FLOAT_EQ(sweep.clip.right - left, c.swept[k].second);
    }
  }
}

TEST_F(LyricsPainterTest, PlaceholderWhileLoadingOrWithoutLyrics) {
  const std::filesystem::path data = ztest::SourceDirectory() / "data";
  ASSERT_TRUE(std::filesystem::is_directory(data)) << "no data folder at " << data;
  SetExecutableDir(Utf8ToWide(data.string()));
  SetUiLanguage("en-US");
  auto loading = std::make_shared<LyricsSnapshot>();
  loading->state = LyricsSnapshot::kLoading;
  Paint(loading, 1);
  EXPECT_EQ(view_.placeholderText, u"Loading lyrics\u2026");
  ASSERT_EQ(scene_.items.size(), 1u);
  EXPECT_FLOAT_EQ(scene_.items[0].dest.left, 4.0f);
  holder_.Set(nullptr);
  scene_.Reset(400, 400, 255);
  PaintLyricsRole(view_, scene_, {0, 0, 200, 300}, nullptr, kActive, nullptr, {}, 1, 255, nullptr);
  EXPECT_EQ(view_.placeholderText, u"No lyrics");
  SetUiLanguage("zh-CN");
  EXPECT_EQ(std::u16string(Localize("lyrics.none")), u"暂无歌词");
}

TEST_F(LyricsPainterTest, UnsyncedLinesStackFromTheTop) {
  auto lyrics = Lines(40);
  lyrics->synced = false;
  Paint(lyrics, 25, {0, 50, 200, 150});
  ASSERT_EQ(scene_.items.size(), 5u);  // tops 0, 20, ... 80 fit within height - 4
  EXPECT_FLOAT_EQ(scene_.items[0].dest.top, 54.0f);
  EXPECT_FLOAT_EQ(scene_.items[4].dest.top, 134.0f);
}

TEST(KaraokeFillWidth, SweepsByWordsOrLinearly) {
  auto line = [](std::vector<double> times) {
    LyricsLine l{10, u"", {}};
    for (double t : times) l.words.push_back({t, u"w"});
    return l;
  };
  const std::vector<int32_t> widths{30, 40, 50};
  struct Case {
    LyricsLine line;
    std::vector<int32_t> widths;
    double p;
    double end;
    int32_t expected;
  };
  const Case cases[] = {
      {line({10, 11, 12}), widths, 11.5, 13, 50},  // mid second word: 30 + 20
      {line({10, 11, 12}), widths, 12.5, 13, 95},
      {line({10, 11, 12}), widths, 10, 13, 0},     // not started
      {line({10, 11, 12}), widths, 13, 13, 120},   // ended
      {line({10, 11}), widths, 11.5, 13, 60},      // widths do not match: linear
      {line({}), {}, 12.5, 15, 60},                // last line: 5 s
      {line({10, kNaN, 12}), widths, 11, 13, 50},  // a NaN time counts as 0
      {line({10, 11, 12}), widths, kNaN, 13, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KaraokeFillWidth(c.line, c.widths, 120, c.p, c.end), c.expected) << c.p;
  }
}

TEST(KaraokeFillWidth, WordsOutOfOrderNeverStepBack) {
  const std::vector<std::vector<double>> orders{
      {10, 12.5, 11, 11.5}, {10, 14, 11, 12}, {12, 10, 10.5, 13.5}, {10, 9, 8, 7}};
  for (const auto& times : orders) {
    LyricsLine l{10, u"", {}};
    for (double t : times) l.words.push_back({t, u"w"});
    int32_t last = 0;
    for (double p = 9.5; p <= 14.5; p += 0.01) {
      const int32_t w = KaraokeFillWidth(l, {30, 40, 50, 60}, 170, p, 14);
      EXPECT_GE(w, last) << p;
      EXPECT_LE(w, 170);
      last = w;
    }
    EXPECT_EQ(last, 170);
  }
}

TEST(LyricsNudgeArrows, ShadesOfTheBaseColourByState) {
  WindowRenderScene scene;
  scene.Reset(100, 100, 255);
  LyricsNudgeLayout nudge;
  nudge.first = {0, 0, 20, 20};
  nudge.second = {20, 0, 40, 20};
  DrawLyricsNudgeArrows(scene, nudge, 0x808080, 0, 1);
  EXPECT_TRUE(scene.triangleVertices.empty());  // not visible
  nudge.visible = true;
  struct Case {
    int hovered;
    int pressed;
    int first;
    int second;
  };
  for (const Case& c : {Case{-1, -1, 83, 83}, Case{0, 1, 211, 96}, Case{1, 0, 96, 211}}) {
    scene.Reset(100, 100, 255);
    DrawLyricsNudgeArrows(scene, nudge, 0x808080, c.hovered, c.pressed);
    ASSERT_EQ(scene.triangleVertices.size(), 6u);
    EXPECT_NEAR(scene.triangleVertices[0].color.r * 255, c.first, 1e-3);
    EXPECT_NEAR(scene.triangleVertices[3].color.g * 255, c.second, 1e-3);
  }
  // A pressed left arrow moves one pixel down and left: its tip at 10 - 5.6 - 1.
  EXPECT_NEAR(scene.triangleVertices[0].x, 3.4f, 1e-4);
  EXPECT_NEAR(scene.triangleVertices[0].y, 11.0f, 1e-4);
}

}  // namespace
