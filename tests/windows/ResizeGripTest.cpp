/*
 * Checks resizing a window by its edges, first as plain calculations and then on simulated docked
 * windows. A hit test gives a direction, which selects the cursor and goes into a
 * ResizeGripRequest with the rectangle and pointer position at the press. DockGroup supplies the
 * edges that must stay put and the widths and edge positions to snap to. From these and the
 * pointer's movement the new rectangle is computed, with a minimum size, snapping and a limit from
 * the work area.
 */
#include "windows/ResizeGrip.h"

#include <gtest/gtest.h>

#include "DockTestSupport.h"

namespace {

using docktest::At;
using docktest::Str;

// The grip is a band around the visible frame, not the window's border, and reaches six pixels
// outwards. On the right, 195 hits and 196 misses, because the frame's edge at 190 is exclusive
// and its last pixel is 189. Where two bands meet, the corner wins over either side.
TEST(ResizeGripTest, HitTestBands) {
  struct Case {
    int32_t x, y, width, height, inset;
    int direction;
  } cases[] = {
      // 200 × 100 with 10-pixel insets: the frame is (10, 10)-(190, 90).
      {5, 50, 200, 100, 10, kResizeLeft},       // 5 outside the left frame edge
      {4, 50, 200, 100, 10, kResizeLeft},       // 6 outside: the band's last pixel
      {3, 50, 200, 100, 10, kResizeNone},       // 7 outside
      {195, 50, 200, 100, 10, kResizeRight},
      {196, 50, 200, 100, 10, kResizeNone},
      {100, 12, 200, 100, 10, kResizeTop},
      {100, 85, 200, 100, 10, kResizeBottom},
      {12, 12, 200, 100, 10, kResizeTopLeft},
      {188, 12, 200, 100, 10, kResizeTopRight},
      {12, 88, 200, 100, 10, kResizeBottomLeft},
      {188, 88, 200, 100, 10, kResizeBottomRight},
      {100, 50, 200, 100, 10, kResizeNone},
      {0, 0, 0, 100, 0, kResizeNone},           // no size
      // Insets that leave no frame: the grip follows the window's border.
      {2, 50, 200, 100, 150, kResizeLeft},
      {-6, 50, 200, 100, 150, kResizeLeft},
      {-7, 50, 200, 100, 150, kResizeNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HitResizeGrip(c.x, c.y, c.width, c.height, c.inset, c.inset, c.inset, c.inset),
              c.direction)
        << c.x << "," << c.y << " inset " << c.inset;
  }
}

TEST(ResizeGripTest, Cursors) {
  // Indexed by the direction's number, so renumbering the directions must reorder this table.
  // Opposite corners share a diagonal: 5 with 8, and 6 with 7.
  const zwin::CursorShape shapes[] = {
      zwin::CursorShape::Arrow,    zwin::CursorShape::SizeWE,   zwin::CursorShape::SizeWE,
      zwin::CursorShape::SizeNS,   zwin::CursorShape::SizeNS,   zwin::CursorShape::SizeNWSE,
      zwin::CursorShape::SizeNESW, zwin::CursorShape::SizeNESW, zwin::CursorShape::SizeNWSE};
  for (int d = 0; d <= 8; ++d) EXPECT_EQ(ResizeGripCursor(d), shapes[d]) << d;
  EXPECT_EQ(ResizeGripCursor(9), zwin::CursorShape::Arrow);
}

// The pressed rectangle is 300 by 200. When a limit applies, the edge opposite the dragged one
// stays: dragging left by +250 would leave 50 pixels, so the left edge stops at 300 for the
// minimum of 100. The work area limits size, not position: 700 wide is cut to 500, yet the right
// edge lands at 600, outside the area.
TEST(ResizeGripTest, ResizeStep) {
  const zwin::ScreenRect press{100, 100, 400, 300};
  const zwin::ScreenRect work{0, 0, 500, 400};
  struct Case {
    const char* name;
    int direction;
    zwin::Point delta;
    // Wanted window widths, and screen positions for the left and right edges. In the "nearest
    // target" row the right edge is at 430; width 360 would put it at 460, 30 away, but 440 is
    // only 10 away and wins.
    std::vector<int32_t> widths, lefts, rights;
    int32_t snap;
    // The first three flags are left, top and right. An attached edge does not move, so a drag on
    // it resizes the opposite side instead; with left and right both attached the width is fixed.
    DockEdgeAttachment attachment;
    zwin::ScreenRect expected;
  } cases[] = {
      {"right edge", kResizeRight, {50, 0}, {}, {}, {}, -1, {}, {100, 100, 450, 300}},
      {"minimum keeps the left edge", kResizeRight, {-250, 0}, {}, {}, {}, -1, {},
       {100, 100, 200, 300}},
      {"minimum keeps the right edge", kResizeLeft, {250, 0}, {}, {}, {}, -1, {},
       {300, 100, 400, 300}},
      {"minimum height", kResizeTop, {0, 190}, {}, {}, {}, -1, {}, {100, 200, 400, 300}},
      {"width within 72", kResizeRight, {30, 0}, {360}, {}, {}, 72, {}, {100, 100, 460, 300}},
      {"width beyond 18", kResizeRight, {30, 0}, {360}, {}, {}, 18, {}, {100, 100, 430, 300}},
      {"left edge target", kResizeLeft, {-15, 0}, {}, {80}, {}, 18, {}, {80, 100, 400, 300}},
      {"nearest target wins", kResizeRight, {30, 0}, {360}, {}, {440}, 72, {},
       {100, 100, 440, 300}},
      {"attached left edge stays", kResizeLeft, {-50, 0}, {}, {}, {}, -1, {true, false, false, false},
       {100, 100, 450, 300}},
      {"both attached keep the width", kResizeRight, {60, 0}, {}, {}, {}, -1,
       {true, false, true, false}, {100, 100, 400, 300}},
      {"attached right edge", kResizeRight, {40, 0}, {}, {}, {}, -1, {false, false, true, false},
       {60, 100, 400, 300}},
      {"work area width", kResizeRight, {400, 0}, {}, {}, {}, -1, {}, {100, 100, 600, 300}},
      {"work area height from the top", kResizeTop, {0, -300}, {}, {}, {}, -1, {},
       {100, -100, 400, 300}},
  };
  for (const Case& c : cases) {
    ResizeGripRequest q;
    q.direction = c.direction;
    // The same press point serves every direction, even left and top, because the result follows
    // from the movement since the press.
    q.pressScreen = {400, 200};
    q.pressRect = press;
    q.pointerScreen = {400 + c.delta.x, 200 + c.delta.y};
    q.minWidth = 100;
    q.minHeight = 100;
    q.widths = c.widths;
    q.lefts = c.lefts;
    q.rights = c.rights;
    q.snapDistance = c.snap;
    q.attachment = c.attachment;
    EXPECT_EQ(Str(ComputeGripResize(q, &work)), Str(c.expected)) << c.name;
  }
}

class DockedResizeTest : public docktest::DockFixture {};

TEST_F(DockedResizeTest, DockedLyricsKeepsItsAttachedEdge) {
  main = Make(At(400, 300, 300, 120));
  lyrics = Make(At(700, 300, 150, 120));  // its left edge touches the main window's right
  group.Capture(main, 0, 0, lyrics);
  const DockEdgeAttachment a = group.EdgeAttachment(DockGroup::kLyrics, lyrics, main, 0, 0, lyrics);
  EXPECT_EQ(a, (DockEdgeAttachment{true, false, false, false}));
  ResizeGripRequest q;
  q.direction = kResizeLeft;
  q.pressScreen = {700, 350};
  q.pressRect = RectOf(lyrics);
  q.minWidth = 50;
  q.minHeight = 50;
  q.snapDistance = kResizeSnapLyricsPx;
  q.attachment = a;
  // The last argument is relative to the window: (-40, 50) in a window at (700, 300) is (660, 350)
  // on screen, 40 left of the press.
  ASSERT_TRUE(ResizeWindowByGrip(sim(), lyrics, q, {-40, 50}));  // 40 further left
  EXPECT_EQ(StrOf(lyrics), Str(At(700, 300, 190, 120)));          // grown at the right

  // The windows still touch, but with snapping off no edge counts as attached.
  group.SetSnappingEnabled(false);
  EXPECT_EQ(group.EdgeAttachment(DockGroup::kLyrics, lyrics, main, 0, 0, lyrics),
            DockEdgeAttachment{});
}

TEST_F(DockedResizeTest, PlaylistSnapsToTheMainWindowsWidth) {
  main = Make(At(400, 300, 300, 120));
  playlist = Make(At(400, 420, 250, 200));
  group.SetFrameInsets(DockGroup::kMainInsets, {10, 0, 10, 0});      // frame 280 wide
  // Satellite insets are stored after the main window's, hence the 1 added to the satellite's
  // number.
  group.SetFrameInsets(1 + DockGroup::kPlaylist, {5, 0, 5, 0});
  group.Capture(main, playlist, 0, 0);
  std::vector<int32_t> widths, lefts, rights;
  // Targets line up the visible frames, not the windows. The main frame spans 410 to 690; the
  // playlist's own 5-pixel insets widen that to 405 and 695, and its 280 to a window width of 290.
  group.CollectPlaylistTargets(main, 0, {}, widths, lefts, rights);
  EXPECT_EQ(widths, std::vector<int32_t>{290});
  EXPECT_EQ(lefts, std::vector<int32_t>{405});
  EXPECT_EQ(rights, std::vector<int32_t>{695});
  ResizeGripRequest q;
  q.direction = kResizeRight;
  q.pressScreen = {650, 500};
  q.pressRect = RectOf(playlist);
  q.minWidth = 100;
  q.minHeight = 100;
  q.widths = widths;
  q.lefts = lefts;
  q.rights = rights;
  q.snapDistance = kResizeSnapPlaylistPx;
  q.attachment = group.EdgeAttachment(DockGroup::kPlaylist, playlist, main, playlist, 0, 0);
  EXPECT_EQ(q.attachment, (DockEdgeAttachment{false, true, false, false}));
  // The right edge reaches 660, making the window 260 wide. The width target is 30 away and the
  // right edge target at 695 is 35 away, so the width wins.
  ASSERT_TRUE(ResizeWindowByGrip(sim(), playlist, q, {260, 80}));  // 10 to the right
  EXPECT_EQ(StrOf(playlist), Str(At(400, 420, 290, 200)));        // exactly the main frame's width
}

}  // namespace
