#include "windows/DockGroup.h"

#include <gtest/gtest.h>

#include <array>

#include "DockTestSupport.h"
#include "windows/DockMonitor.h"

namespace {

using docktest::At;
using docktest::Str;

class DockGroupTest : public docktest::DockFixture {};

// Main frame (400, 300)-(700, 420) throughout.

TEST_F(DockGroupTest, ConnectedSetFollowsChainsAndCountsHiddenWindows) {
  struct Case {
    zwin::ScreenRect lyrics;
    bool lyricsVisible;
    bool lyricsConnected;
  } cases[] = {
      {At(128, 300, 200, 120), true, true},   // 72 left of the main frame
      {At(127, 300, 200, 120), true, false},  // 73
      {At(128, 300, 200, 120), false, true},  // hidden still counts
  };
  for (const Case& c : cases) {
    main = Make(At(400, 300, 300, 120));
    playlist = Make(At(400, 420, 300, 200));   // below the main window
    equalizer = Make(At(400, 620, 300, 100));  // below the playlist only
    lyrics = Make(c.lyrics, c.lyricsVisible);
    const auto connected = group.ConnectedToMain(main, playlist, equalizer, lyrics);
    EXPECT_TRUE(connected[0] && connected[1] && connected[2]);
    EXPECT_EQ(connected[3], c.lyricsConnected) << Str(c.lyrics);
    group.Capture(main, playlist, equalizer, lyrics);
    EXPECT_TRUE(group.Satellite(DockGroup::kEqualizer).docked);
    EXPECT_EQ(group.Satellite(DockGroup::kLyrics).docked, c.lyricsConnected);
    EXPECT_EQ(group.Satellite(DockGroup::kEqualizer).offsetY, 320);
    for (auto w : {main, playlist, equalizer, lyrics}) sim().Destroy(w);
  }
}

TEST_F(DockGroupTest, SnappingOffDocksNothingAndDeadHandlesTakeNoPart) {
  MakeGroup(At(400, 420, 300, 200), At(700, 300, 200, 120), At(200, 300, 200, 120));
  group.Capture(main, playlist, equalizer, lyrics);
  EXPECT_TRUE(group.Satellite(DockGroup::kPlaylist).docked);
  group.SetSnappingEnabled(false);
  group.Capture(main, playlist, equalizer, lyrics);
  for (int i = 0; i < DockGroup::kSatellites; ++i) EXPECT_FALSE(group.Satellite(i).docked);
  group.SetSnappingEnabled(true);
  sim().Destroy(playlist);
  const auto connected = group.ConnectedToMain(main, playlist, 0, lyrics);
  EXPECT_FALSE(connected[1]);
  EXPECT_FALSE(connected[2]);
  EXPECT_TRUE(connected[3]);
  EXPECT_EQ(group.RecordOffset(DockGroup::kPlaylist, playlist, main), -1);
}

TEST_F(DockGroupTest, PlaylistDockRectAtEachSide) {
  main = Make(At(400, 300, 300, 120));
  group.SetFrameInsets(DockGroup::kMainInsets, {10, 5, 10, 5});  // frame (410,305)-(690,415)
  group.SetFrameInsets(1 + DockGroup::kPlaylist, {4, 3, 4, 3});
  struct Case {
    uint8_t side;
    int32_t width;
    int32_t height;
    zwin::ScreenRect expected;
  } cases[] = {
      {0, 300, 200, {406, 108, 694, 308}}, {1, 300, 200, {406, 412, 694, 612}},
      {2, 300, 200, {114, 302, 414, 418}}, {3, 300, 200, {686, 302, 986, 418}},
      {7, 300, 200, {406, 412, 694, 612}},  // above 3 behaves as below
      {1, 300, 0, {406, 412, 694, 638}},    // unknown height: 220 visible
      {3, 0, 200, {686, 302, 974, 418}},    // unknown width: 280 visible
  };
  for (const Case& c : cases) {
    group.SetDockSide(c.side);
    zwin::ScreenRect r;
    ASSERT_TRUE(group.ComputePlaylistDockRect(main, c.width, c.height, &r));
    EXPECT_EQ(Str(r), Str(c.expected)) << int(c.side);
  }
  zwin::ScreenRect r;
  EXPECT_FALSE(group.ComputePlaylistDockRect(0, 300, 200, &r));
}

TEST_F(DockGroupTest, DefaultArrangementInOneBatchAndOverlapsReset) {
  MakeGroup(At(0, 0, 300, 200), At(1000, 0, 250, 80), At(0, 800, 150, 60));
  EXPECT_FALSE(group.ResolveOverlaps(main, playlist, equalizer, lyrics));  // nothing overlaps
  sim().SetRect(equalizer, At(650, 350, 250, 80));                         // onto the main window
  const size_t batches = sim().Batches().size();
  EXPECT_TRUE(group.ResolveOverlaps(main, playlist, equalizer, lyrics));
  EXPECT_EQ(sim().Batches().size(), batches + 1);
  EXPECT_EQ(sim().Batches().back(), 3u);
  EXPECT_EQ(StrOf(playlist), Str({400, 420, 700, 620}));
  EXPECT_EQ(StrOf(equalizer), Str({700, 300, 950, 420}));
  EXPECT_EQ(StrOf(lyrics), Str({250, 300, 400, 420}));
  for (int i = 0; i < DockGroup::kSatellites; ++i) EXPECT_TRUE(group.Satellite(i).docked);
  EXPECT_FALSE(group.ResolveOverlaps(main, playlist, equalizer, lyrics));
}

TEST_F(DockGroupTest, ReattachAfterResizeCarriesWhatHangsOnThePlaylist) {
  MakeGroup(At(400, 420, 300, 200), At(400, 620, 300, 100), At(250, 300, 150, 120));
  sim().SetRect(main, At(400, 300, 340, 170));  // wider and 50 taller
  group.ReattachAfterResize(main, playlist, equalizer, lyrics);
  EXPECT_EQ(StrOf(playlist), Str({400, 470, 740, 670}));   // re-sized at the dock side
  EXPECT_EQ(StrOf(equalizer), Str({400, 670, 700, 770}));  // carried by the playlist's move
  EXPECT_EQ(StrOf(lyrics), Str({250, 300, 400, 470}));     // the main frame's height
}

TEST_F(DockGroupTest, MoveMainWindowCases) {
  sim().PlugMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
  struct Case {
    const char* name;
    zwin::ScreenRect equalizer;  // free unless it touches the main window
    zwin::Point proposed;
    zwin::Point mainAt;
  } cases[] = {
      // Magnet: 60 pixels from the equalizer's left; the tops align (within 108).
      {"magnet", At(1000, 300, 200, 120), {640, 340}, {700, 300}},
      // Push-out upwards (120 up beats 150 left; down ties up and loses).
      {"push", At(600, 300, 200, 120), {450, 300}, {450, 180}},
      // The work area keeps 48 pixels of the main window.
      {"work right", At(0, 900, 10, 10), {1900, 1030}, {1872, 992}},
      {"work left", At(0, 900, 10, 10), {-290, -110}, {-252, -72}},
  };
  for (const Case& c : cases) {
    main = Make(At(400, 300, 300, 120));
    equalizer = Make(c.equalizer);
    group.MoveMainWindow(main, 0, equalizer, 0, c.proposed.x, c.proposed.y);
    const zwin::ScreenRect r = RectOf(main);
    EXPECT_EQ(Str(r), Str(At(c.mainAt.x, c.mainAt.y, 300, 120))) << c.name;
    EXPECT_EQ(StrOf(equalizer), Str(c.equalizer)) << c.name;
    sim().Destroy(main);
    sim().Destroy(equalizer);
  }
}

TEST_F(DockGroupTest, DockedSatellitesFollowTheMainWindowInOneBatch) {
  MakeGroup(At(0, 0, 300, 200), At(1000, 0, 250, 80), At(0, 800, 150, 60));
  group.ResetLayout(main, playlist, equalizer, lyrics);
  const zwin::ScreenRect pl = RectOf(playlist);
  const zwin::ScreenRect eq = RectOf(equalizer);
  const zwin::ScreenRect ly = RectOf(lyrics);
  group.MoveMainWindow(main, playlist, equalizer, lyrics, 600, 400);
  EXPECT_EQ(sim().Batches().back(), 4u);
  EXPECT_EQ(StrOf(main), Str(At(600, 400, 300, 120)));
  EXPECT_EQ(StrOf(playlist), Str({pl.left + 200, pl.top + 100, pl.right + 200, pl.bottom + 100}));
  EXPECT_EQ(StrOf(equalizer), Str({eq.left + 200, eq.top + 100, eq.right + 200, eq.bottom + 100}));
  EXPECT_EQ(StrOf(lyrics), Str({ly.left + 200, ly.top + 100, ly.right + 200, ly.bottom + 100}));

  // Snapping off: the main window moves alone and nothing stays docked.
  group.SetSnappingEnabled(false);
  group.MoveMainWindow(main, playlist, equalizer, lyrics, 100, 100);
  EXPECT_EQ(StrOf(main), Str(At(100, 100, 300, 120)));
  EXPECT_EQ(StrOf(equalizer), Str({eq.left + 200, eq.top + 100, eq.right + 200, eq.bottom + 100}));
  group.Capture(main, playlist, equalizer, lyrics);
  for (int i = 0; i < DockGroup::kSatellites; ++i) EXPECT_FALSE(group.Satellite(i).docked);
}

// A window manager that keeps owned windows on the screen moves the satellites of a group
// dragged past an edge; the group keeps its docking as it placed it, so a drag back puts every
// window where it began.
TEST_F(DockGroupTest, ADragPastAnEdgeAndBackUnderAClampingDesktopLeavesTheGroupAsItWas) {
  sim().PlugMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
  sim().KeepOwnedWindowsOnScreen(true);
  struct Case {
    const char* name;
    zwin::Point to;  // the main window's place past the edge
  } cases[] = {{"bottom right", {1600, 900}}, {"left", {20, 300}}, {"top left", {0, 0}}};
  constexpr int kSteps = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGroup(At(0, 0, 300, 200), At(1000, 0, 250, 80), At(0, 800, 150, 60));
    for (const zwin::WindowHandle w : {playlist, equalizer, lyrics}) sim().SetOwner(w, main);
    group.ResetLayout(main, playlist, equalizer, lyrics);
    sim().PumpOnce();
    const std::array<zwin::WindowHandle, 4> h{main, playlist, equalizer, lyrics};
    std::array<zwin::ScreenRect, 4> start{};
    for (size_t i = 0; i < h.size(); ++i) start[i] = RectOf(h[i]);
    // Step by step, the desktop answering each step, and a capture at the release.
    const auto drag = [&](zwin::Point from, zwin::Point to) {
      for (int step = 1; step <= kSteps; ++step) {
        group.MoveMainWindow(main, playlist, equalizer, lyrics,
                             from.x + (to.x - from.x) * step / kSteps,
                             from.y + (to.y - from.y) * step / kSteps);
        sim().PumpOnce();
      }
      group.Capture(main, playlist, equalizer, lyrics);
    };
    drag({start[0].left, start[0].top}, c.to);
    bool clamped = false;
    for (size_t i = 1; i < h.size(); ++i) {
      zwin::ScreenRect placed;
      ASSERT_TRUE(sim().GetPlacedRect(h[i], &placed));
      clamped = clamped || Str(placed) != StrOf(h[i]);
    }
    EXPECT_TRUE(clamped) << "the desktop moved no satellite";
    for (int i = 0; i < DockGroup::kSatellites; ++i) EXPECT_TRUE(group.Satellite(i).docked) << i;
    drag(c.to, {start[0].left, start[0].top});
    for (size_t i = 0; i < h.size(); ++i) EXPECT_EQ(StrOf(h[i]), Str(start[i])) << i;
    for (const zwin::WindowHandle w : h) sim().Destroy(w);
  }
}

TEST_F(DockGroupTest, WithoutMonitorInformationPositionsStay) {
  sim().PlugMonitors({});
  main = Make(At(400, 300, 300, 120));
  group.MoveMainWindow(main, 0, 0, 0, 5000, -4000);
  EXPECT_EQ(StrOf(main), Str(At(5000, -4000, 300, 120)));
  EXPECT_FALSE(KeepWindowOnMonitor(sim(), main));
}

TEST_F(DockGroupTest, RemovedMonitorBringsItsWindowsBack) {
  const zwin::MonitorInfo left{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  const zwin::MonitorInfo right{{1920, 0, 3200, 1024}, {1920, 24, 3200, 1024}};
  struct Case {
    zwin::ScreenRect window;
    zwin::ScreenRect expected;
  } cases[] = {
      {At(2500, 100, 300, 120), At(40, 40, 300, 120)},
      {At(2000, 100, 2000, 120), At(0, 40, 2000, 120)},   // wider than the work area
      {At(2500, 1000, 300, 1050), At(40, 0, 300, 1050)},  // taller than it
  };
  for (const Case& c : cases) {
    sim().PlugMonitors({left, right});
    const zwin::WindowHandle w = Make(c.window);
    EXPECT_FALSE(KeepWindowOnMonitor(sim(), w));  // still on a monitor
    sim().PlugMonitors({left});
    EXPECT_TRUE(KeepWindowOnMonitor(sim(), w));
    EXPECT_EQ(StrOf(w), Str(c.expected));
    sim().Destroy(w);
  }
}

TEST_F(DockGroupTest, UnusableStoredPlacesGiveTheDefaultArrangement) {
  const zwin::ScreenRect good = At(300, 700, 300, 200);
  struct Case {
    const char* name;
    zwin::ScreenRect playlist;
    bool reset;
  } cases[] = {
      {"usable", good, false},
      {"0 x 0", {300, 700, 300, 700}, true},
      {"negative", {300, 700, 200, 600}, true},
      {"40,000 wide", At(0, 700, 40000, 200), true},
      {"off every monitor", At(5000, 5000, 300, 200), true},
  };
  for (const Case& c : cases) {
    MakeGroup(At(0, 0, 300, 200), At(1000, 0, 250, 80), At(0, 800, 150, 60));
    const std::array<zwin::ScreenRect, 4> stored{At(500, 200, 300, 120), c.playlist,
                                                 At(1200, 100, 250, 80), At(50, 50, 150, 60)};
    EXPECT_EQ(group.RestoreLayout(main, playlist, equalizer, lyrics, stored), c.reset) << c.name;
    if (c.reset) {
      EXPECT_EQ(StrOf(main), Str(At(400, 300, 300, 120))) << c.name;  // where it was
      EXPECT_EQ(StrOf(playlist), Str({400, 420, 700, 620})) << c.name;
    } else {
      EXPECT_EQ(StrOf(main), Str(stored[0]));
      EXPECT_EQ(StrOf(playlist), Str(good));
      EXPECT_EQ(StrOf(lyrics), Str(stored[3]));
    }
    for (auto w : {main, playlist, equalizer, lyrics}) sim().Destroy(w);
  }
}

}  // namespace
