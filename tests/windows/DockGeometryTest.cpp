#include "windows/DockGeometry.h"

#include <gtest/gtest.h>

#include "DockTestSupport.h"

namespace {

using docktest::At;
using docktest::Str;

TEST(DockGeometryTest, NearnessTable) {
  const zwin::ScreenRect main = At(100, 100, 200, 100);  // (100,100)-(300,200)
  struct Case {
    zwin::ScreenRect other;
    bool near;
  } cases[] = {
      {At(372, 100, 50, 50), true},    // 72 right of the right edge
      {At(373, 100, 50, 50), false},   // 73
      {At(100, 272, 50, 50), true},    // 72 below
      {At(100, 273, 50, 50), false},
      {At(-22, 100, 50, 50), true},    // right edge 72 left of main's left
      {At(300, 271, 50, 50), true},    // touching right edge, top 71 below main bottom
      {At(300, 272, 50, 50), true},    // vertical gap 72 still near by the other rule
      {At(301, 273, 50, 50), false},   // diagonal, out on both axes
      {At(320, -21, 50, 50), true},    // right of main, bottom 71 above main's top
      {At(320, -23, 50, 50), false},   // bottom 73 above: the extents are too far apart
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DockFramesNear(main, c.other), c.near) << Str(c.other);
    EXPECT_EQ(DockFramesNear(c.other, main), c.near) << Str(c.other);
  }
}

TEST(DockGeometryTest, FrameInsets) {
  struct Case {
    zwin::ScreenRect window;
    DockInsets insets;
    zwin::ScreenRect frame;
  } cases[] = {
      {At(0, 0, 100, 50), {}, At(0, 0, 100, 50)},
      {At(0, 0, 100, 50), {5, 6, 7, 8}, {5, 6, 93, 42}},
      // Insets larger than the window count as none.
      {At(10, 10, 100, 50), {60, 0, 60, 0}, At(10, 10, 100, 50)},
      {At(10, 10, 100, 50), {-5, -5, 0, 0}, At(10, 10, 100, 50)},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(DockFrameOf(c.window, c.insets)), Str(c.frame));
}

TEST(DockGeometryTest, EdgeAlignmentWithHysteresis) {
  // b = 0 (start), c = 200 (end): s = max(16, 200 / 8) = 25.
  struct Case {
    int32_t p;
    int previous;
    int choice;
  } cases[] = {
      {50, 0, 1},     // 50 from b, nearer than c
      {100, 0, 1},    // dB 100 <= dC 100
      {108, 0, 2},    // dC 92 < dB 108
      {109, 0, 2},    // dB 109 > 108, dC 91
      {150, 0, 2},
      {-109, 0, 0},   // both too far
      {110, 1, 1},    // sticky: dC 90 + 25 < 110 is false
      {120, 1, 2},    // dC 80 + 25 < 120
      {-145, 1, 0},   // dB over 144: the previous choice no longer holds
      {90, 2, 2},     // dB 90 + 25 < dC 110 is false
      {80, 2, 1},     // dB 80 + 25 < 120
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseEdgeAlignment(c.p, 0, 200, c.previous), c.choice) << c.p << " " << c.previous;
  }
}

TEST(DockGeometryTest, PushOutTakesTheShortestWayWithTies) {
  const zwin::ScreenRect s = At(100, 100, 100, 100);
  struct Case {
    zwin::ScreenRect f;
    int32_t dx;
    int32_t dy;
  } cases[] = {
      {At(60, 120, 50, 20), -10, 0},   // 10 to the left
      {At(190, 120, 50, 20), 10, 0},   // 10 to the right
      {At(120, 60, 20, 50), 0, -10},   // up
      {At(120, 190, 20, 50), 0, 10},   // down
      {At(125, 125, 50, 50), -75, 0},  // all four 75: left wins the tie
  };
  for (const Case& c : cases) {
    int32_t dx = 0;
    int32_t dy = 0;
    DockPushOut(c.f, s, &dx, &dy);
    EXPECT_EQ(dx, c.dx) << Str(c.f);
    EXPECT_EQ(dy, c.dy) << Str(c.f);
  }
}

}  // namespace
