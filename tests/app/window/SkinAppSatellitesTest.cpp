// The satellites from the command line: --show is read, and under a display (Xvfb in CI)
// `--screenshot … --show playlist,eq,lyrics` writes the whole screen with the windows open. The
// first start's arrangement lies inside the work area of a large and of a small screen.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "foundation/AppMessages.h"
#include "lib/text/Utf.h"
#include "support/ConsoleRun.h"
#include "support/RequiredTools.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/DockGeometry.h"
#include "windows/MainSkinWindow.h"
#include "windows/SatelliteWindow.h"
#include "windows/SatelliteWindows.h"

namespace {

using ztest::Quoted;
using ztest::RunCommand;

TEST(SkinAppSatellites, ShowOptionIsRead) {
  const char* argv[] = {"zelvo", "--show", "playlist,eq", "--screenshot", "o.png"};
  SkinWindowOptions o;
  ASSERT_TRUE(ParseSkinWindowArgs(5, const_cast<char**>(argv), o));
  EXPECT_EQ(o.show, "playlist,eq");
  EXPECT_EQ(o.screenshot, "o.png");
}

TEST(SkinAppSatellites, PlaylistDropsGoOnlyIntoOrdinaryListsInThePlaylistsView) {
  struct Case {
    int32_t viewMode;
    PlaylistSource source;
    bool allowed;
  };
  const Case cases[] = {
      {0, PlaylistSource::Temporary, true},  {0, PlaylistSource::Saved, true},
      {0, PlaylistSource::Category, true},   {0, PlaylistSource::Cd, false},
      {0, PlaylistSource::Zip, false},       {0, PlaylistSource::Url, false},
      {1, PlaylistSource::Temporary, false}, {4, PlaylistSource::Saved, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SkinApp::PlaylistDropAllowed(c.viewMode, c.source), c.allowed)
        << c.viewMode << " " << static_cast<int>(c.source);
  }
}

TEST(SkinAppSatellites, ScreenshotOfTheScreenWithTheSatellitesOpen) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  std::string screen;
  ASSERT_TRUE(ztest::HaveTool("xdotool"));
  ASSERT_EQ(RunCommand("xdotool getdisplaygeometry", screen), 0) << screen;
  while (!screen.empty() && (screen.back() == '\n' || screen.back() == '\r')) screen.pop_back();
  const size_t space = screen.find(' ');
  ASSERT_NE(space, std::string::npos) << screen;
  const std::string size = screen.substr(0, space) + "x" + screen.substr(space + 1);

  ztest::TempDir dir;
  const std::filesystem::path png = dir / "all.png";
  std::string out;
  const int rc = RunCommand(
      "LOCALAPPDATA=" + Quoted(dir.Path()) + " XDG_DATA_HOME=" + Quoted(dir / "xdg-data") +
          " XDG_CONFIG_HOME=" + Quoted(dir / "xdg-config") + " " + Quoted(program) +
          " --screenshot " + Quoted(png) + " --after 0s --show playlist,eq,lyrics",
      out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_TRUE(std::filesystem::exists(png)) << out;
  EXPECT_NE(out.find("all.png: " + size), std::string::npos) << out;
  EXPECT_EQ(out.find("has no"), std::string::npos) << out;  // the built-in skin has all three
}

// The first start (no session) opens the built-in skin's main window with its satellites around
// it: every window shown lies inside the work area and none covers another, on a 1920×1080 and
// on a 1366×768 screen (each with a panel at the bottom). Each window's first frame is drawn at
// the place it keeps: the arrangement is made before any window appears (a window appears with
// its first frame), so none moves after.
TEST(SkinAppSatellites, TheFirstStartPutsEveryShownWindowInsideTheWorkArea) {
  const std::filesystem::path skin = ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
  ASSERT_TRUE(std::filesystem::exists(skin)) << skin;
  struct Case {
    zwin::MonitorInfo monitor;
    size_t satellitesAtLeast;  // the large screen shows all three; the small one what fits
  };
  const Case cases[] = {{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 3},
                        {{{0, 0, 1366, 768}, {0, 0, 1366, 728}}, 1}};
  for (const Case& c : cases) {
    const zwin::ScreenRect& work = c.monitor.work;
    SCOPED_TRACE(work.right);
    ztest::TempDir dir;
    ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
    ztest::SimWindowHarness harness;
    zwin::SimWindowSystem& sim = harness.Sim();
    sim.PlugMonitors({c.monitor});
    zwin::ScopedWindowSystem scope(sim);
    SkinAppServices services;
    services.clock = &harness.Clock();
    services.mediaOverlay = false;
    services.settingsPath = Utf8ToWide((dir / "settings.json").string());
    SkinApp app(services);
    app.SetSkinFolders(
        {Utf8ToWide((dir / "user").string()), Utf8ToWide(skin.parent_path().string())});
    app.SetSkinSessionPath(Utf8ToWide((dir / "skins.json").string()));
    app.SetSkinSettings(AppSettings{});
    ASSERT_TRUE(app.LoadSkin(app.ResolveSkinPath(u"kelvaro-ink-jade")));
    app.BindActions();
    // Where each window drew its first frame.
    std::map<zwin::WindowHandle, zwin::ScreenRect> firstFrame;
    const auto present = [&](zwin::WindowHandle w, WindowRenderScene&, bool) {
      zwin::ScreenRect r;
      if (sim.GetRect(w, &r)) firstFrame.try_emplace(w, r);
      return true;
    };
    MainSkinWindow window(sim, app);
    window.SetPresentFn(present);
    app.SetMainWindow(&window);
    app.AttachPanes(sim, window);
    ASSERT_TRUE(window.Create());
    app.SetSessionPath(Utf8ToWide((dir / "session.json").string()));
    app.StartSession(nullptr, {});
    harness.Settle();  // the main window's first frame, before the start-up's later work
    SatelliteWindows& satellites = *app.Satellites();
    satellites.SetPresentFn(present);
    ASSERT_TRUE(app.HandleAppMessage(WM_APP_RESTORE_SATELLITES, 0, 0));
    harness.Settle();

    std::vector<zwin::ScreenRect> shown;
    for (const zwin::WindowHandle w : satellites.Handles()) {
      zwin::ScreenRect r;
      if (w && sim.IsVisible(w) && sim.GetRect(w, &r)) shown.push_back(r);
    }
    EXPECT_GE(shown.size(), 1 + c.satellitesAtLeast);
    for (size_t i = 0; i < shown.size(); ++i) {
      const zwin::ScreenRect& r = shown[i];
      SCOPED_TRACE(i);
      EXPECT_GE(r.left, work.left);
      EXPECT_GE(r.top, work.top);
      EXPECT_LE(r.right, work.right);
      EXPECT_LE(r.bottom, work.bottom);
      for (size_t j = 0; j < i; ++j) {
        const zwin::ScreenRect& o = shown[j];
        EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
            << "window " << i << " covers window " << j;
      }
    }
    // As the README says: on the 1920-pixel screen the three satellites do not fit beside the
    // main window, and the lyrics window opens on its right (below the equalizer).
    if (RectWidth(work) == 1920) {
      const std::array<zwin::WindowHandle, 4> h = satellites.Handles();
      zwin::ScreenRect main, lyrics;
      ASSERT_TRUE(sim.GetRect(h[0], &main) && h[3] && sim.IsVisible(h[3]) &&
                  sim.GetRect(h[3], &lyrics));
      EXPECT_GE(lyrics.left, main.right - 8);
    }
    for (const zwin::WindowHandle w : satellites.Handles()) {
      zwin::ScreenRect r;
      if (!w || !sim.IsVisible(w) || !sim.GetRect(w, &r)) continue;
      ASSERT_EQ(firstFrame.count(w), 1u);
      const zwin::ScreenRect& first = firstFrame[w];
      EXPECT_TRUE(first.left == r.left && first.top == r.top && first.right == r.right &&
                  first.bottom == r.bottom)
          << "window " << w << " drew its first frame at " << first.left << "," << first.top
          << " and stands at " << r.left << "," << r.top;
    }
    app.SetMainWindow(nullptr);
  }
}

}  // namespace
