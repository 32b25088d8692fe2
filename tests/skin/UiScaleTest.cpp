/*
 * Checks how lengths shrink on monitors smaller than the skin was drawn for. The factor comes from
 * a monitor's shorter edge and a reference edge, and is applied to a length for a given window,
 * the main window or no window. Monitors and windows are faked through HandBuiltSkin, which each
 * test creates before it asks for a scale, while the reference edge and the main window are set
 * through free functions.
 */
#include "skin/UiScale.h"

#include <gtest/gtest.h>

#include "support/HandBuiltSkin.h"

namespace {

using zwin::ScreenRect;

TEST(UiScale, FollowsTheMonitorShortEdgeAgainstTheSkinsReference) {
  struct Case {
    int32_t monitorW, monitorH, edge;
    float scale;
    // The expected lengths follow from a factor rounded to 96ths: 0.675 x 96 = 64.8 becomes 65,
    // and 550 x 65 / 96 = 372.4 gives 372, where 550 x 0.675 would give 371.
    int32_t scaled550;
  };
  static const Case kCases[] = {
      {3840, 2160, 2160, 1.0f, 550},     {2560, 1440, 2160, 0.78333f, 430},
      {1920, 1200, 2160, 0.71111f, 390}, {1920, 1080, 2160, 0.675f, 372},
      {1366, 768, 2160, 0.58111f, 321},  {1280, 720, 2160, 0.5775f, 315},
      {640, 480, 2160, 0.5775f, 315},    {1920, 1080, 1080, 1.0f, 550},
      {1920, 1080, 720, 1.0f, 550},     // never enlarges
      {1080, 1920, 2160, 0.675f, 372},  // portrait: the shorter side counts
  };
  for (const Case& c : kCases) {
    ztest::HandBuiltSkin skin;
    skin.monitors.SetSingle(c.monitorW, c.monitorH);
    SetReferenceShortEdge(c.edge);
    EXPECT_NEAR(MonitorUiScale(skin.monitors.PrimaryMonitor()), c.scale, 1e-4)
        << c.monitorW << "x" << c.monitorH << " edge " << c.edge;
    EXPECT_EQ(ScaleForWindow(550, 0), c.scaled550) << c.monitorW << "x" << c.monitorH;
  }
}

TEST(UiScale, NoMonitorOrAnEmptyOneIsFullScale) {
  ztest::HandBuiltSkin skin;
  EXPECT_EQ(MonitorUiScale(0), 1.0f);
  EXPECT_EQ(MonitorUiScale(7), 1.0f);  // unknown handle
  EXPECT_EQ(ScaleForWindow(550, 0), 550);
  // The first has no height; the second ends at x = 5, left of its start at 10.
  skin.monitors.SetMonitors({ScreenRect{0, 0, 1920, 0}, ScreenRect{10, 10, 5, 900}});
  EXPECT_EQ(MonitorUiScale(1), 1.0f);
  EXPECT_EQ(MonitorUiScale(2), 1.0f);
}

TEST(UiScale, WindowsAreMeasuredOnTheirMonitorAndGoneOnesOnThePrimary) {
  ztest::HandBuiltSkin skin;
  skin.monitors.SetMonitors({ScreenRect{-1280, 0, 0, 720}, ScreenRect{0, 0, 3840, 2160}});
  // Monitors are counted from 0 here, but their handles start at 1.
  skin.monitors.PlaceWindow(5, 0);
  EXPECT_EQ(skin.monitors.PrimaryMonitor(), 2u);  // the one holding (0, 0)
  EXPECT_EQ(ScaleForWindow(550, 5), 315);
  EXPECT_EQ(ScaleForWindow(550, 6), 550);  // not a live window
  EXPECT_EQ(ScaleForWindow(550, 0), 550);
  skin.monitors.PlaceWindow(5, 9);  // gone
  EXPECT_EQ(ScaleForWindow(550, 5), 550);

  SetMainWindowForScale(5);
  // Placed after being named as main window: the scale follows where the window is when asked.
  skin.monitors.PlaceWindow(5, 0);
  EXPECT_EQ(ScaleForMainWindow(550), 315);
  // Undone so that later tests do not inherit window 5.
  SetMainWindowForScale(0);
}

TEST(UiScale, LengthsKeepTheirSignAndNeverVanish) {
  ztest::HandBuiltSkin skin;
  skin.monitors.SetSingle(320, 200);  // smallest factor, 55/96
  EXPECT_EQ(ScaleForWindow(96, 0), 55);
  EXPECT_EQ(ScaleForWindow(0, 0), 0);
  EXPECT_EQ(ScaleForWindow(-96, 0), -55);
  EXPECT_EQ(ScaleForWindow(1, 0), 1);  // 0.57 rounds up
}

}  // namespace
