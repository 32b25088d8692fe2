// Window scaling through the window layer's monitors: the factor of the monitor a window is on.

#include <gtest/gtest.h>

#include "skin/DesignShortEdge.h"
#include "skin/SkinManifest.h"
#include "skin/UiScale.h"
#include "support/SimWindowHarness.h"

namespace {

class WindowScaleTest : public ::testing::Test {
 protected:
  WindowScaleTest() : scope_(harness_.Sim()) {
    harness_.Sim().RegisterClass({"skin", false});
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }
  zwin::WindowHandle Make(zwin::ScreenRect rect) {
    zwin::WindowParams p;
    p.className = "skin";
    p.rect = rect;
    return harness_.Sim().Create(p, nullptr);
  }
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem scope_;
};

TEST_F(WindowScaleTest, TheSixMonitorSizesGiveTheTableFactors) {
  struct Case {
    int32_t w, h;
    float factor;
    int32_t width, height;  // 550 x 186 scaled
  };
  const Case kCases[] = {{3840, 2160, 1.0f, 550, 186},    {2560, 1440, 0.78333f, 430, 145},
                         {1920, 1200, 0.71111f, 390, 132}, {1920, 1080, 0.675f, 372, 126},
                         {1366, 768, 0.58111f, 321, 109},  {1280, 720, 0.5775f, 315, 107}};
  for (const Case& c : kCases) {
    const zwin::ScreenRect whole{0, 0, c.w, c.h};
    harness_.Sim().PlugMonitors({{whole, whole}});
    const zwin::WindowHandle win = Make({10, 10, 560, 196});
    EXPECT_NEAR(MonitorUiScale(harness_.Sim().MonitorOfWindow(win)), c.factor, 1e-4) << c.w;
    EXPECT_EQ(ScaleForWindow(550, win), c.width) << c.w;
    EXPECT_EQ(ScaleForWindow(186, win), c.height) << c.w;
    harness_.Sim().Destroy(win);
  }
  EXPECT_EQ(MonitorUiScale(0), 1.0f);
  harness_.Sim().PlugMonitors({{{0, 0, 100, 100}, {0, 0, 100, 100}}});
  EXPECT_EQ(ScaleForWindow(1, 0), 1);  // never 0
}

TEST_F(WindowScaleTest, AWindowWhoseMonitorGoesMeasuresOnThePrimary) {
  const zwin::ScreenRect primary{0, 0, 1920, 1080};
  const zwin::ScreenRect big{1920, 0, 5760, 2160};
  harness_.Sim().PlugMonitors({{primary, primary}, {big, big}});
  const zwin::WindowHandle win = Make({2000, 100, 2550, 286});
  EXPECT_EQ(ScaleForWindow(550, win), 550);
  harness_.Sim().PlugMonitors({{primary, primary}});
  EXPECT_EQ(ScaleForWindow(550, win), 372);
}

TEST_F(WindowScaleTest, KeepSizeOnDpiChangeAnswersWithTheOuterPixelSize) {
  const zwin::WindowHandle win = Make({100, 100, 472, 226});
  const zwin::WindowHandle flat = Make({0, 0, 0, 0});
  struct Case {
    zwin::WindowHandle window;
    bool withOut;
    bool result;
    int32_t width, height;
  };
  const Case kCases[] = {
      {win, true, true, 372, 126}, {flat, true, true, 1, 1},  // raised to 1
      {0, true, false, 0, 0},      {win, false, false, 0, 0},  {999, true, false, 0, 0},
  };
  for (const Case& c : kCases) {
    WindowPixelSize size;
    EXPECT_EQ(KeepSizeOnDpiChange(c.window, c.withOut ? &size : nullptr), c.result) << c.window;
    if (c.result) {
      EXPECT_EQ(size.width, c.width);
      EXPECT_EQ(size.height, c.height);
    }
  }
  WindowDpi dpi;
  dpi.dpi = 0;
  EXPECT_EQ(dpi.ToLayout(372), 372);  // 96 stands in for 0
  dpi.dpi = 144;
  dpi.OnMonitorChanged();
  EXPECT_EQ(dpi.ToLayout(372), 372);
}

}  // namespace
