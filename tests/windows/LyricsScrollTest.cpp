/*
 * Pins down how lyrics follow playback, how dragging them becomes a seek, and where the nudge
 * buttons sit and react. The scroll tests pass one state object through successive steps, so
 * results depend on call order: the first step jumps, later ones ease on from where the last
 * stopped. A drag starts from that state, moves it by pixels divided by the line pitch, and yields
 * a seek time on release. The lyrics and the playback position are handed in with the scroll and
 * drag calls, which lets a test swap lyrics midway. The button tests are pure geometry.
 */
#include "windows/LyricsScroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "render/painters/PainterScale.h"
#include "skin/SkinRoleVisual.h"

namespace {

// Synced lines starting at the given times.
std::shared_ptr<const LyricsSnapshot> Timed(std::vector<double> times, bool synced = true) {
  auto s = std::make_shared<LyricsSnapshot>();
  s->state = LyricsSnapshot::kPresent;
  s->synced = synced;
  for (double t : times) s->lines.push_back({t, u"line", {}});
  return s;
}

LyricsPlayback At(double position, double duration = 100) { return {true, position, duration}; }

TEST(LyricsScroll, EasesTowardTheLineAndSnapsWithinAThousandth) {
  LyricsTimeline lyrics{Timed({0, 10, 20, 30, 40}), 0};
  LyricsScrollState s;
  EXPECT_TRUE(AdvanceLyricsScroll(s, lyrics, At(0)));  // first step jumps to line 0
  EXPECT_EQ(s.scrollLine, 0);
  EXPECT_EQ(s.targetLine, 0);

  EXPECT_TRUE(AdvanceLyricsScroll(s, lyrics, At(40)));
  // A step covers 28% of the remaining distance: 0 + 4 × 0.28 = 1.12, then 1.12 + 2.88 × 0.28 =
  // 1.9264.
  EXPECT_DOUBLE_EQ(s.scrollLine, 1.12);
  EXPECT_EQ(s.targetLine, 4);
  EXPECT_TRUE(AdvanceLyricsScroll(s, lyrics, At(40)));
  EXPECT_DOUBLE_EQ(s.scrollLine, 1.9264);
  int steps = 2;
  // The gap shrinks by a factor of 0.72 per step and is about 0.0008 after 26 steps, close enough
  // to snap. The limit of 100 stops the loop if the position never lands exactly.
  while (s.scrollLine != 4 && steps < 100) {
    EXPECT_TRUE(AdvanceLyricsScroll(s, lyrics, At(40)));
    ++steps;
  }
  EXPECT_EQ(s.scrollLine, 4.0);  // landed exactly
  EXPECT_LT(steps, 30);
  EXPECT_FALSE(AdvanceLyricsScroll(s, lyrics, At(40)));  // nothing left to animate
}

TEST(LyricsScroll, NewSnapshotJumpsAndUntimedLyricsNeverScroll) {
  LyricsScrollState s;
  LyricsTimeline first{Timed({0, 10, 20}), 0};
  AdvanceLyricsScroll(s, first, At(25));
  EXPECT_EQ(s.scrollLine, 2);
  LyricsTimeline second{Timed({0, 10, 20, 30}), 0};
  EXPECT_TRUE(AdvanceLyricsScroll(s, second, At(15)));
  EXPECT_EQ(s.scrollLine, 1);  // a jump, no easing

  LyricsTimeline untimed{Timed({0, 10, 20}, false), 0};
  // Returns true once because dropping the old position is itself a change; the repeat below has
  // nothing left to change.
  EXPECT_TRUE(AdvanceLyricsScroll(s, untimed, At(25)));
  EXPECT_EQ(s.scrollLine, 0);
  EXPECT_EQ(s.targetLine, -1);
  EXPECT_FALSE(s.hasScrollLine);
  EXPECT_FALSE(AdvanceLyricsScroll(s, untimed, At(25)));

  // The lyrics-ready message makes the next step jump.
  AdvanceLyricsScroll(s, second, At(35));
  ForgetLyricsScrollLine(s);
  EXPECT_TRUE(AdvanceLyricsScroll(s, second, At(5)));
  EXPECT_EQ(s.scrollLine, 0);
}

TEST(LyricsScroll, LineLookupUsesOffsetAndLead) {
  const auto s = Timed({10, 20, 30});
  struct Case {
    double position, offset;
    int32_t expected;
  } const kCases[] = {
      {0, 0, -1}, {9.94, 0, -1}, {9.96, 0, 0}, {19.96, 0, 1},
      {25, 0, 1}, {99, 0, 2},    {25, 6, 0},   {15, -6, 1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LyricsLineIndexAt(s.get(), c.position, c.offset), c.expected) << c.position;
  }
  EXPECT_EQ(LyricsLineIndexAt(nullptr, 10, 0), -1);
  EXPECT_EQ(LyricsLineIndexAt(Timed({10}, false).get(), 10, 0), -1);
}

class LyricsDragTest : public ::testing::Test {
 protected:
  // The scaler is global, so a doubling one left installed would change the pitch in later tests.
  void TearDown() override { SetPainterScaler(nullptr); }
};

TEST_F(LyricsDragTest, DragMapsPixelsToLinesAndSeeksOnRelease) {
  // Lines 10 s apart; no visual: pitch 16 + 10 = 26 px.
  LyricsTimeline lyrics{Timed({0, 10, 20, 30, 40}), 0.5};
  EXPECT_EQ(LyricsDragLinePitch(nullptr), 26);
  struct Case {
    int32_t y;  // release point; the drag starts at 100 on line 2
    double duration;
    double scroll;
    std::optional<double> seek;
    int32_t line;
  } const kCases[] = {
      {100, 100, 2, 20.5, 2},
      {87, 100, 2.5, 25.5, 3},        // half a line up: half way to the next line's start
      {152, 100, 0, 0.5, 0},          // two lines down
      {1000, 100, 0, 0.5, 0},         // clamped to the first line
      {-1000, 100, 4, 40.5, 4},       // clamped to the last line
      {-1000, 40, 4, 40, 4},          // never beyond the duration
      {87, 0, 2.5, std::nullopt, 3},  // no duration: no seek
  };
  for (const Case& c : kCases) {
    LyricsScrollState s;
    AdvanceLyricsScroll(s, lyrics, At(20.5, c.duration));
    BeginLyricsDrag(s, 100, lyrics, At(20.5, c.duration), nullptr);
    ASSERT_TRUE(s.dragging);
    // The position already rests on its target, so without the drag this step would return false.
    EXPECT_TRUE(AdvanceLyricsScroll(s, lyrics, At(20.5, c.duration)));  // keeps animating
    const std::optional<double> seek =
        DragLyricsTo(s, c.y, true, lyrics, At(20.5, c.duration), nullptr);
    EXPECT_DOUBLE_EQ(s.scrollLine, c.scroll) << c.y;
    EXPECT_EQ(seek.has_value(), c.seek.has_value()) << c.y;
    // The check above does not stop the test on a mismatch, so both values must be present before
    // they are read.
    if (seek && c.seek) {
      EXPECT_NEAR(*seek, *c.seek, 1e-9) << c.y;
    }
    EXPECT_FALSE(s.dragging);
    EXPECT_EQ(s.targetLine, c.line);
  }
}

// A line height above zero wins; otherwise the pitch is the font size plus 10, with 16 standing in
// for a zero size. Scaling applies to the result: 26 becomes 52.
TEST_F(LyricsDragTest, PitchFollowsTheVisualAndTheScale) {
  SkinRoleVisual v;
  v.lineHeight = 30;
  EXPECT_EQ(LyricsDragLinePitch(&v), 30);
  v.lineHeight = 0;
  v.fontSize = 20;
  EXPECT_EQ(LyricsDragLinePitch(&v), 30);
  v.fontSize = 0;
  EXPECT_EQ(LyricsDragLinePitch(&v), 26);
  SetPainterScaler([](int32_t n) { return n * 2; });
  EXPECT_EQ(LyricsDragLinePitch(&v), 52);
}

TEST_F(LyricsDragTest, DragWithoutTimedLyricsOrWithDragOffDoesNothing) {
  LyricsTimeline untimed{Timed({0, 10}, false), 0};
  LyricsScrollState s;
  BeginLyricsDrag(s, 100, untimed, At(5), nullptr);
  EXPECT_FALSE(s.dragging);
  EXPECT_FALSE(DragLyricsTo(s, 0, true, untimed, At(5), nullptr).has_value());
  EXPECT_EQ(s.scrollLine, 0);

  LyricsTimeline timed{Timed({0, 10}), 0};
  SkinRoleVisual off;
  off.lyricsDrag = false;
  EXPECT_FALSE(LyricsDragAvailable(timed, &off));
  BeginLyricsDrag(s, 100, timed, At(5), &off);
  EXPECT_FALSE(s.dragging);

  // Lyrics that vanish during a drag end it without a seek.
  BeginLyricsDrag(s, 100, timed, At(15), nullptr);
  ASSERT_TRUE(s.dragging);
  EXPECT_EQ(s.scrollLine, 1);  // initialised from the player position
  EXPECT_FALSE(DragLyricsTo(s, 0, true, untimed, At(15), nullptr).has_value());
  EXPECT_FALSE(s.dragging);
}

// Buttons are 12 by 14, inset 3 px from their corner, and overlap by one column. With adjust on,
// the text gives up 36 px if it is aligned to the buttons' side and 28 px otherwise: side 2 with
// align 2 ends at 100 - 36 = 64. Zero height hides the buttons.
TEST(NudgeButtons, AppearFrom49PixelsOnTheChosenSide) {
  struct Case {
    RenderRect rect;
    int32_t side, align;
    bool adjust;
    bool visible;
    RenderRect text, first, second;
  } const kCases[] = {
      {{0, 0, 48, 40}, 0, 0, true, false, {0, 0, 48, 40}, {}, {}},
      {{0, 0, 49, 40}, 0, 0, true, true, {36, 0, 49, 40}, {3, 3, 15, 17}, {14, 3, 26, 17}},
      {{0, 0, 49, 40}, 0, 1, true, true, {28, 0, 49, 40}, {3, 3, 15, 17}, {14, 3, 26, 17}},
      {{0, 0, 100, 40}, 1, 0, false, true, {0, 0, 100, 40}, {3, 23, 15, 37}, {14, 23, 26, 37}},
      {{0, 0, 100, 40}, 2, 2, true, true, {0, 0, 64, 40}, {74, 3, 86, 17}, {85, 3, 97, 17}},
      {{0, 0, 100, 40}, 3, 0, true, true, {0, 0, 72, 40}, {74, 23, 86, 37}, {85, 23, 97, 37}},
      {{0, 0, 100, 0}, 0, 0, true, false, {0, 0, 100, 0}, {}, {}},
      {{10, 0, 60, 40}, 2, 0, true, true, {10, 0, 32, 40}, {34, 3, 46, 17}, {45, 3, 57, 17}},
  };
  for (const Case& c : kCases) {
    const LyricsNudgeLayout n = ComputeNudgeButtons(c.rect, c.side, c.align, c.adjust);
    EXPECT_EQ(n.visible, c.visible) << c.rect.Width() << " side " << c.side;
    EXPECT_EQ(n.textArea, c.text) << c.rect.Width() << " side " << c.side;
    EXPECT_EQ(n.first, c.first) << c.rect.Width() << " side " << c.side;
    EXPECT_EQ(n.second, c.second) << c.rect.Width() << " side " << c.side;
  }
}

// Right and bottom edges are exclusive. The buttons span 3 to 15 and 14 to 26, so column 14 lies
// in both and goes to the first, while 26 misses.
TEST(NudgeButtons, SharedColumnBelongsToTheFirstButton) {
  const LyricsNudgeLayout n = ComputeNudgeButtons({0, 0, 100, 40}, 0, 0, true);
  struct Case {
    int32_t x, y, expected;
  } const kCases[] = {{3, 3, 0},    {14, 10, 0}, {15, 10, 1},  {25, 16, 1},
                      {26, 10, -1}, {2, 10, -1}, {10, 17, -1}, {10, 2, -1}};
  for (const Case& c : kCases) EXPECT_EQ(HitTestNudgeButton(n, c.x, c.y), c.expected) << c.x;
  EXPECT_EQ(HitTestNudgeButton({}, 5, 5), -1);
}

}  // namespace
