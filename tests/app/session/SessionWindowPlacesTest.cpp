#include "app/session/SessionWindowPlaces.h"

#include <gtest/gtest.h>

#include "support/SimWindowHarness.h"

namespace {

class SessionWindowPlacesTest : public ::testing::Test {
 protected:
  SessionWindowPlacesTest() {
    sim().RegisterClass({"placeTest", false});
    // Two monitors side by side; the first has a 40 px panel at its top.
    sim().PlugMonitors({{{0, 0, 1920, 1080}, {0, 40, 1920, 1080}},
                        {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}}});
  }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }
  zwin::WindowHandle Make(const zwin::ScreenRect& rect) {
    zwin::WindowParams params;
    params.className = "placeTest";
    params.rect = rect;
    return sim().Create(params, std::make_shared<zwin::WindowHandler>());
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    sim().GetRect(w, &r);
    return r;
  }

  ztest::SimWindowHarness harness_;
};

TEST_F(SessionWindowPlacesTest, StoredPositionsLandOnAMonitorAndWindowsCentreOnTheWorkArea) {
  const zwin::WindowHandle w = Make({100, 100, 400, 220});
  ASSERT_TRUE(MoveWindowOnScreen(sim(), w, 2000, 50));  // on the second monitor: as asked
  EXPECT_EQ(RectOf(w).left, 2000);
  EXPECT_EQ(RectOf(w).right, 2300);

  ASSERT_TRUE(MoveWindowOnScreen(sim(), w, 5000, 50));  // a monitor no longer attached
  EXPECT_EQ(RectOf(w).left, 1920 + kOffMonitorInsetPx);
  EXPECT_EQ(RectOf(w).top, kOffMonitorInsetPx);
  EXPECT_EQ(RectOf(w).bottom - RectOf(w).top, 120);

  const zwin::WindowHandle c = Make({10, 10, 310, 130});
  ASSERT_TRUE(CenterWindowOnMonitor(sim(), c));
  EXPECT_EQ(RectOf(c).left, (1920 - 300) / 2);
  EXPECT_EQ(RectOf(c).top, 40 + (1040 - 120) / 2);

  bool present = true;
  zwin::ScreenRect r{1, 2, 3, 4};
  EXPECT_FALSE(TryGetWindowRect(sim(), 999, &present, &r));
  EXPECT_FALSE(present);
  EXPECT_EQ(r.right, 0);

  EXPECT_FALSE(StoredRectGivesSize({0, 0, 80, 300}));
  EXPECT_TRUE(StoredRectGivesSize({0, 0, 81, 81}));
}

// A desktop that keeps windows on the screen shows an owned window elsewhere than the program put
// it; the place read for the session is the program's own (the docking's), so the next start
// lays the group out as it was.
TEST_F(SessionWindowPlacesTest, TheStoredPlaceIsTheProgramsOwnWhereverTheDesktopShowsTheWindow) {
  sim().KeepOwnedWindowsOnScreen(true);
  const zwin::WindowHandle main = Make({100, 100, 400, 220});
  const zwin::WindowHandle satellite = Make({100, 220, 400, 340});
  ASSERT_TRUE(sim().SetOwner(satellite, main));
  ASSERT_TRUE(sim().Show(satellite, zwin::ShowCommand::ShowNoActivate));
  ASSERT_TRUE(sim().SetRect(satellite, {1800, 1000, 2100, 1120}));  // past the first's corner
  harness_.Settle();
  ASSERT_NE(RectOf(satellite).left, 1800);  // shown on the screen
  bool present = false;
  zwin::ScreenRect r;
  ASSERT_TRUE(TryGetWindowRect(sim(), satellite, &present, &r));
  EXPECT_TRUE(present);
  EXPECT_EQ(r.left, 1800);
  EXPECT_EQ(r.top, 1000);
  EXPECT_EQ(r.right, 2100);
  EXPECT_EQ(r.bottom, 1120);
}

}  // namespace
