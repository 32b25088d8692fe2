// The application's satellite windows on the headless window system: which exist for a skin,
// showing them deferred and at a saved place, the equalizer dialog only on the user's request,
// hiding them with a minimised main window, and the sizes taken from the skin.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/intake/SingleInstance.h"
#include "app/window/SatelliteSizing.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppMenus.h"
#include "dialogs/AppDialogs.h"
#include "foundation/AppCommands.h"
#include "foundation/AppMessages.h"
#include "media/SessionStore.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/DockGroup.h"
#include "windows/MainSkinWindow.h"
#include "windows/MenuMainWindow.h"
#include "windows/SatelliteWindow.h"
#include "windows/SatelliteWindows.h"

namespace skin_app_satellite_show_test {

namespace {

namespace fs = std::filesystem;

constexpr int kPlaylist = DockGroup::kPlaylist;
constexpr int kEq = DockGroup::kEqualizer;
constexpr int kLyrics = DockGroup::kLyrics;

// A stylesheet skin with the roles given (besides its main window).
void WriteSkin(const fs::path& dir, const std::string& roles, const std::string& css) {
  fs::create_directories(dir);
  ztest::WriteFile(dir / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"id\": \"s\", \"designShortEdge\": 1080, "
                   "\"roles\": [{\"id\": \"main.window\", \"kind\": \"window\"}" +
                       roles + "]}");
  ztest::WriteFile(dir / "theme.css",
                   "[data-role=\"main.window\"] { width: 400px; height: 200px; }\n" + css);
}

const char kAllRoles[] =
    ", {\"id\": \"playlist.window\", \"kind\": \"window\"}, {\"id\": \"playlist.list\", "
    "\"kind\": \"list\"}, {\"id\": \"eq.window\", \"kind\": \"window\"}, {\"id\": "
    "\"lyrics.window\", \"kind\": \"window\"}";
const char kAllCss[] =
    "[data-role=\"playlist.window\"] { width: 300px; height: 200px; }\n"
    "[data-role=\"playlist.list\"] { --parent: playlist.window; left: 0; top: 0; width: 300px; "
    "height: 200px; }\n"
    "[data-role=\"eq.window\"] { width: 250px; height: 150px; }\n"
    "[data-role=\"lyrics.window\"] { width: 200px; height: 200px; }\n";

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

class SkinAppSatelliteShowTest : public ::testing::Test {
 protected:
  SkinAppSatelliteShowTest() : scope(harness.Sim()), app(Services()) {
    fs::create_directories(dir / "builtin");
    app.SetSkinFolders(
        {Utf8ToWide((dir / "user").string()), Utf8ToWide((dir / "builtin").string())});
    app.SetSkinSessionPath(Utf8ToWide((dir / "session.json").string()));
    app.SkinState().showMessage = [](const SkinMessage&) {};
  }
  ~SkinAppSatelliteShowTest() override {
    app.SetMainWindow(nullptr);
    window.reset();
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }
  SkinAppServices Services() {
    SkinAppServices services;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = Utf8ToWide((dir / "settings.json").string());
    return services;
  }
  // Loads the skin and opens the main window on it.
  void Open(const std::string& roles, const std::string& css) {
    WriteSkin(dir / "user" / "S", roles, css);
    std::u16string failure;
    ASSERT_TRUE(app.LoadSkin(std::u16string(), &failure)) << WideToUtf8(failure);
    window = std::make_unique<MainSkinWindow>(harness.Sim(), app);
    window->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    ASSERT_TRUE(window->Create());
    app.SetMainWindow(window.get());
    harness.Sim().Show(window->Hwnd(), zwin::ShowCommand::Show);
    harness.Settle();
    ASSERT_NE(app.Satellites(), nullptr);
  }
  SatelliteWindow& Window(int index) { return *app.Satellites()->Window(index); }
  // The main menu's window items by command, "c" after a checked one.
  std::string WindowItems() {
    const zwin::Menu m = BuildMainMenu(app.Menus()->SnapshotMainMenu());
    std::string out;
    for (const uint32_t id : {kCmdPlaylistWindow, kCmdEqualizer, kCmdLyricsWindow}) {
      if (const zwin::MenuItem* it = m.Find(id)) {
        out += std::to_string(id) + (it->checked ? "c " : " ");
      }
    }
    return out;
  }
  bool Visible(int index) {
    const zwin::WindowHandle h = Window(index).Hwnd();
    return h && harness.Sim().IsVisible(h);
  }
  void ExpectPlaylistDockedBelow() {
    zwin::ScreenRect main;
    zwin::ScreenRect r;
    ASSERT_TRUE(harness.Sim().GetRect(window->Hwnd(), &main));
    ASSERT_TRUE(harness.Sim().GetRect(Window(kPlaylist).Hwnd(), &r));
    EXPECT_EQ(r.left, main.left);
    EXPECT_EQ(r.top, main.bottom);
  }
  void SetSnapping(bool on) {
    AppSettings settings = app.Settings();
    settings.windowSnap = on;
    app.ApplySettings(settings);
  }

  ztest::TempDir dir;
  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope;
  SilentDialogs dialogs;
  SkinApp app;
  std::unique_ptr<MainSkinWindow> window;
};

}  // namespace

TEST(SatelliteSizing, AHeightFollowerScalesItsWidthAndTakesTheMainWindowsHeight) {
  SkinRoleVisual lyrics;
  lyrics.width = 300;
  lyrics.height = 200;
  lyrics.followMain = 1;  // "height"
  const SatelliteSize size = FollowMainSize(lyrics, 900, 500, 600, 400, 0, 0);
  EXPECT_EQ(size.width, 450);
  EXPECT_EQ(size.height, 500);
  lyrics.followMain = 2;  // both scale
  const SatelliteSize both = FollowMainSize(lyrics, 900, 500, 600, 400, 0, 0);
  EXPECT_EQ(both.height, 250);
  lyrics.minWidth = 500;
  EXPECT_EQ(FollowMainSize(lyrics, 900, 500, 600, 400, 0, 300).width, 500);
  EXPECT_EQ(FollowMainSize(lyrics, 900, 500, 600, 400, 0, 300).height, 300);

  SkinPackage package;
  EXPECT_EQ(LibraryPaneMinDesignWidth(&package), 1);
  package.loaded = true;
  EXPECT_EQ(LibraryPaneMinDesignWidth(&package), 1);
  SkinRoleVisual library;
  library.id = "playlist.library";
  library.x = 10;
  library.width = 160;
  package.visuals["playlist.library"] = library;
  EXPECT_EQ(LibraryPaneMinDesignWidth(&package), 80);
  SkinRoleVisual button;
  button.x = 100;
  button.width = 30;
  package.visuals["playlist.lib_del"] = button;
  EXPECT_EQ(LibraryPaneMinDesignWidth(&package), 120);
}

TEST_F(SkinAppSatelliteShowTest, EmbeddedPanesNeverGetAPlaylistWindow) {
  Open(
      ", {\"id\": \"playlist.window\", \"kind\": \"window\"}, {\"id\": \"playlist.list\", "
      "\"kind\": \"list\"}",
      "[data-role=\"playlist.list\"] { --parent: main.window; left: 0; top: 0; width: 100px; "
      "height: 100px; }\n");
  ASSERT_TRUE(app.Skin()->package.embeddedPanes);
  app.TogglePlaylist();
  EXPECT_TRUE(app.SatelliteMeantVisible(kPlaylist));
  app.TogglePlaylist();
  EXPECT_FALSE(app.SatelliteMeantVisible(kPlaylist));
  EXPECT_EQ(Window(kPlaylist).Hwnd(), 0u);
  EXPECT_EQ(app.LibraryPaneMinWidth(), 1);
}

TEST_F(SkinAppSatelliteShowTest, ADeferredShowWaitsForTheRestoreAndASmallPlaceGivesOnlyItsCorner) {
  Open(kAllRoles, kAllCss);
  app.SetSatellitePlace(kPlaylist, {700, 650, 1000, 710});  // 300 × 60
  app.SetDeferSatelliteShow(true);
  app.ShowPlaylistWindow(true, false);
  ASSERT_NE(Window(kPlaylist).Hwnd(), 0u);
  EXPECT_TRUE(app.SatelliteMeantVisible(kPlaylist));
  EXPECT_FALSE(Visible(kPlaylist));
  zwin::ScreenRect r;
  harness.Sim().GetRect(Window(kPlaylist).Hwnd(), &r);
  EXPECT_EQ(r.left, 700);
  EXPECT_EQ(r.top, 650);
  EXPECT_GT(r.bottom - r.top, 60);  // its own size
  app.SetDeferSatelliteShow(false);
  EXPECT_TRUE(Visible(kPlaylist));
}

// The session's start: a satellite asked for before the restore is made and placed hidden, and
// shows with the restore.
TEST_F(SkinAppSatelliteShowTest, ASatelliteAskedForDuringTheStartUpShowsWithTheRestore) {
  Open(kAllRoles, kAllCss);
  app.SetSessionPath(Utf8ToWide((dir / "session.json").string()));
  app.StartSession(nullptr, {});
  app.BindActions();
  app.TogglePlaylist();
  ASSERT_NE(Window(kPlaylist).Hwnd(), 0u);
  EXPECT_TRUE(app.SatelliteMeantVisible(kPlaylist));
  EXPECT_FALSE(Visible(kPlaylist));
  EXPECT_FALSE(app.IsActionChecked("window.toggle_playlist"));
  int frames = 0;
  window->SetPresentFn([&](zwin::WindowHandle, WindowRenderScene&, bool) {
    ++frames;
    return true;
  });
  harness.Settle();
  frames = 0;
  ASSERT_TRUE(app.HandleAppMessage(WM_APP_RESTORE_SATELLITES, 0, 0));
  EXPECT_TRUE(Visible(kPlaylist));
  // The main window paints again: its playlist toggle shows checked.
  EXPECT_TRUE(app.IsActionChecked("window.toggle_playlist"));
  harness.Settle();
  EXPECT_GT(frames, 0);
}

// A small saved place whose corner lies on no monitor: the window comes onto the nearest one,
// keeping its own size, as near to the corner as the work area lets it.
TEST_F(SkinAppSatelliteShowTest, ASmallPlacesCornerOnNoMonitorMovesOntoTheNearestMonitor) {
  Open(kAllRoles, kAllCss);
  harness.Sim().PlugMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
  app.SetSatellitePlace(kPlaylist, {2500, -400, 2800, -340});  // 300 × 60, right of and above
  app.ShowPlaylistWindow(true, true);
  zwin::ScreenRect r;
  ASSERT_TRUE(harness.Sim().GetRect(Window(kPlaylist).Hwnd(), &r));
  EXPECT_GT(r.bottom - r.top, 60);  // its own size
  EXPECT_EQ(r.right, 1920);
  EXPECT_EQ(r.top, 0);
}

TEST_F(SkinAppSatelliteShowTest, ARestoreWithoutAnEqualizerWindowOpensNoDialog) {
  Open("", "");
  app.ShowEqWindow(true, false);
  EXPECT_FALSE(app.SatelliteMeantVisible(kEq));
  EXPECT_EQ(dialogs.EqDialogWindow(), 0u);
  // Lyrics embedded or absent: never shown as a window.
  app.ShowLyricsWindow(true, true);
  EXPECT_FALSE(app.SatelliteMeantVisible(kLyrics));
}

TEST_F(SkinAppSatelliteShowTest, WithSnappingOffMinimisingHidesExactlyTheVisibleSatellites) {
  Open(kAllRoles, kAllCss);
  SetSnapping(false);
  app.ShowPlaylistWindow(true, true);
  app.ShowEqWindow(true, true);
  app.ShowLyricsWindow(true, true);
  app.ShowEqWindow(false, true);
  ASSERT_TRUE(Visible(kPlaylist) && Visible(kLyrics) && !Visible(kEq));
  zwin::SimWindowSystem& sim = harness.Sim();
  window->Minimize();
  harness.Settle();
  EXPECT_FALSE(Visible(kPlaylist) || Visible(kLyrics) || Visible(kEq));
  app.ShowLyricsWindow(false, true);  // no longer meant to be shown
  sim.SetFocus(window->Hwnd());
  sim.Show(window->Hwnd(), zwin::ShowCommand::Restore);
  app.OnMainWindowMinimized(false);
  harness.Settle();
  EXPECT_TRUE(Visible(kPlaylist));
  EXPECT_FALSE(Visible(kLyrics));
  EXPECT_FALSE(Visible(kEq));
  EXPECT_EQ(sim.Focus(), window->Hwnd());  // shown without being activated
  EXPECT_EQ(sim.Active(), window->Hwnd());
}

// The desktop minimises and restores the main window (its taskbar entry): with snapping off the
// satellites go and come back with it as with our own minimise.
TEST_F(SkinAppSatelliteShowTest, TheDesktopsMinimiseOfTheMainWindowTakesTheSatellitesAlong) {
  Open(kAllRoles, kAllCss);
  SetSnapping(false);
  app.ShowPlaylistWindow(true, true);
  app.ShowLyricsWindow(true, true);
  ASSERT_TRUE(Visible(kPlaylist) && Visible(kLyrics));
  zwin::SimWindowSystem& sim = harness.Sim();
  sim.InjectMinimize(window->Hwnd(), true);
  harness.Settle();
  EXPECT_FALSE(Visible(kPlaylist) || Visible(kLyrics));
  sim.InjectMinimize(window->Hwnd(), false);
  harness.Settle();
  EXPECT_TRUE(Visible(kPlaylist) && Visible(kLyrics));
  EXPECT_FALSE(Visible(kEq));
}

TEST_F(SkinAppSatelliteShowTest, SatellitesAreOwnedByTheMainWindowExactlyWhileSnapping) {
  Open(kAllRoles, kAllCss);
  ASSERT_TRUE(app.Settings().windowSnap);
  zwin::SimWindowSystem& sim = harness.Sim();
  const zwin::WindowHandle main = window->Hwnd();
  const auto owners = [&](std::initializer_list<int> indexes) {
    std::vector<zwin::WindowHandle> got;
    for (const int i : indexes) got.push_back(sim.Owner(Window(i).Hwnd()));
    return got;
  };
  app.ShowPlaylistWindow(true, true);
  app.ShowEqWindow(true, true);
  EXPECT_EQ(owners({kPlaylist, kEq}), (std::vector<zwin::WindowHandle>{main, main}));
  SetSnapping(false);
  EXPECT_EQ(owners({kPlaylist, kEq}), (std::vector<zwin::WindowHandle>{0, 0}));
  // Made while snapping is off: owned by nothing from the start.
  app.ShowLyricsWindow(true, true);
  ASSERT_NE(Window(kLyrics).Hwnd(), 0u);
  EXPECT_EQ(sim.Owner(Window(kLyrics).Hwnd()), 0u);
  SetSnapping(true);
  EXPECT_EQ(owners({kPlaylist, kEq, kLyrics}), (std::vector<zwin::WindowHandle>{main, main, main}));
}

// The main menu's window items: listed when the skin has no toggle button (the lyrics only with a
// lyrics window of its own) and checked while what they toggle shows.
TEST_F(SkinAppSatelliteShowTest, TheMainMenuChecksTheWindowsThatShow) {
  Open(kAllRoles, kAllCss);
  app.StartMenus(harness.Sim());
  EXPECT_EQ(WindowItems(), "40151 40150 40155 ");
  app.ShowPlaylistWindow(true, true);
  app.ShowLyricsWindow(true, true);
  EXPECT_EQ(WindowItems(), "40151c 40150 40155c ");
  app.ShowPlaylistWindow(false, true);
  app.ShowEqWindow(true, true);
  EXPECT_EQ(WindowItems(), "40151 40150c 40155c ");
}

TEST_F(SkinAppSatelliteShowTest, WithPanesInTheMainWindowTheMenusPlaylistItemFollowsThem) {
  // No lyrics window either: no lyrics item.
  Open(", {\"id\": \"playlist.list\", \"kind\": \"list\"}",
       "[data-role=\"playlist.list\"] { --parent: main.window; left: 0; top: 0; width: 100px; "
       "height: 100px; }\n");
  ASSERT_TRUE(app.Skin()->package.embeddedPanes);
  app.StartMenus(harness.Sim());
  app.BindActions();
  app.ShowPlaylistWindow(false, true);
  EXPECT_EQ(WindowItems(), "40151 40150 ");
  EXPECT_FALSE(app.IsActionChecked("window.toggle_playlist"));
  app.TogglePlaylist();
  EXPECT_EQ(WindowItems(), "40151c 40150 ");
  // The skin's toggle button shows the same.
  EXPECT_TRUE(app.IsActionChecked("window.toggle_playlist"));
}

// Snapping switched on again: what the user moved and sized while it was off takes the skin's
// size and docks to the main window's visible frame (a transparent border of the main window
// left out), the satellites meant to be shown showing.
TEST_F(SkinAppSatelliteShowTest, SwitchingSnappingOnDocksTheSatellitesAgainAtTheSkinsSizes) {
  Open(kAllRoles, std::string(kAllCss) + "[data-role=\"main.window\"] { --board: 0 0 20 0; }\n");
  SetSnapping(false);
  app.ShowPlaylistWindow(true, true);
  app.ShowEqWindow(true, true);
  zwin::SimWindowSystem& sim = harness.Sim();
  const zwin::WindowHandle playlist = Window(kPlaylist).Hwnd();
  const zwin::WindowHandle eq = Window(kEq).Hwnd();
  zwin::ScreenRect made;
  ASSERT_TRUE(sim.GetRect(playlist, &made));
  zwin::ScreenRect eqMade;
  ASSERT_TRUE(sim.GetRect(eq, &eqMade));
  // Moved away and sized by the user.
  sim.SetRect(playlist, {1200, 600, 1700, 1000});
  sim.SetRect(eq, {50, 700, 450, 1000});
  Window(kPlaylist).UpdateResizedFlag();
  Window(kEq).UpdateResizedFlag();
  ASSERT_TRUE(Window(kPlaylist).UserResized() && Window(kEq).UserResized());

  SetSnapping(true);
  zwin::ScreenRect main;
  ASSERT_TRUE(sim.GetRect(window->Hwnd(), &main));
  zwin::ScreenRect r;
  ASSERT_TRUE(sim.GetRect(playlist, &r));
  EXPECT_EQ(r.left, main.left);
  EXPECT_EQ(r.top, main.bottom - 20);  // against the visible frame
  EXPECT_EQ(r.bottom - r.top, made.bottom - made.top);
  ASSERT_TRUE(sim.GetRect(eq, &r));
  EXPECT_EQ(r.left, main.right);
  EXPECT_EQ(r.right - r.left, eqMade.right - eqMade.left);
  DockGroup& dock = app.Satellites()->Dock();
  EXPECT_TRUE(dock.Satellite(kPlaylist).docked);
  EXPECT_TRUE(dock.Satellite(kEq).docked);
  EXPECT_TRUE(Visible(kPlaylist) && Visible(kEq));
  EXPECT_FALSE(Visible(kLyrics));
}

// A main window at the screen's right edge: the equalizer docked to its right would lie off the
// screen, so the redocked group moves onto the work area, still docked.
TEST_F(SkinAppSatelliteShowTest, ARedockAtTheScreensEdgeKeepsTheGroupOnTheWorkArea) {
  Open(kAllRoles, kAllCss);
  SetSnapping(false);
  app.ShowPlaylistWindow(true, true);
  app.ShowEqWindow(true, true);
  zwin::SimWindowSystem& sim = harness.Sim();
  zwin::ScreenRect work;
  ASSERT_TRUE(sim.MonitorWorkRect(sim.MonitorOfWindow(window->Hwnd()), &work));
  zwin::ScreenRect main;
  ASSERT_TRUE(sim.GetRect(window->Hwnd(), &main));
  const int32_t width = main.right - main.left;
  sim.SetRect(window->Hwnd(), {work.right - width, main.top, work.right, main.bottom});

  SetSnapping(true);
  zwin::ScreenRect eq;
  ASSERT_TRUE(sim.GetRect(Window(kEq).Hwnd(), &eq));
  ASSERT_TRUE(sim.GetRect(window->Hwnd(), &main));
  EXPECT_LE(eq.right, work.right);
  EXPECT_GE(main.left, work.left);
  EXPECT_EQ(eq.left, main.right);  // still docked to the main window's right
  EXPECT_TRUE(app.Satellites()->Dock().Satellite(kEq).docked);
  ExpectPlaylistDockedBelow();
}

// During the start-up deferral a redock places the satellites but shows none; a playlist window
// not made yet is made where it docks.
TEST_F(SkinAppSatelliteShowTest, ARedockDuringTheStartUpPlacesWithoutShowing) {
  Open(kAllRoles, kAllCss);
  SetSnapping(false);
  app.SetSatellitePlace(kPlaylist, {1300, 600, 1700, 900});  // far from the main window
  app.SetDeferSatelliteShow(true);
  app.ShowPlaylistWindow(true, true);
  SetSnapping(true);
  EXPECT_FALSE(Visible(kPlaylist));
  app.SetDeferSatelliteShow(false);
  EXPECT_TRUE(Visible(kPlaylist));
  ExpectPlaylistDockedBelow();
}

TEST_F(SkinAppSatelliteShowTest, APlaylistWindowMadeAfterARedockIsMadeWhereItDocks) {
  Open(kAllRoles, kAllCss);
  SetSnapping(false);
  app.SetSatellitePlace(kPlaylist, {1300, 600, 1700, 900});
  SetSnapping(true);
  ASSERT_EQ(Window(kPlaylist).Hwnd(), 0u);
  app.ShowPlaylistWindow(true, true);
  ExpectPlaylistDockedBelow();
}

// With snapping off an activated window comes to the top without taking the activation, and a
// satellite's owner link left from the snapping goes; with snapping on nothing is restacked.
TEST_F(SkinAppSatelliteShowTest, AnActivatedWindowComesToTheTopOnlyWithSnappingOff) {
  Open(kAllRoles, kAllCss);
  app.ShowPlaylistWindow(true, true);
  app.ShowEqWindow(true, true);
  zwin::SimWindowSystem& sim = harness.Sim();
  const zwin::WindowHandle main = window->Hwnd();
  const zwin::WindowHandle playlist = Window(kPlaylist).Hwnd();
  const zwin::WindowHandle eq = Window(kEq).Hwnd();
  const auto stacking = [&] {
    std::vector<zwin::WindowHandle> out;
    for (const zwin::WindowHandle w : sim.Stacking()) {
      if (w == main || w == playlist || w == eq) out.push_back(w);
    }
    return out;
  };
  const std::vector<zwin::WindowHandle> before = stacking();
  ASSERT_EQ(before.back(), eq);
  sim.InjectActivate(playlist);
  harness.Settle();
  ASSERT_EQ(sim.Active(), playlist);
  EXPECT_EQ(stacking(), before);  // snapping on: nothing restacks

  SetSnapping(false);
  sim.InjectActivate(main);
  harness.Settle();
  EXPECT_EQ(stacking().back(), main);
  // A stale owner link goes when a window is activated.
  ASSERT_TRUE(sim.SetOwner(eq, main));
  sim.InjectActivate(playlist);
  harness.Settle();
  EXPECT_EQ(sim.Owner(eq), 0u);
  EXPECT_EQ(stacking().back(), playlist);
  // Raised by the application: the active window stays the active one.
  app.RaiseAppWindow(eq);
  EXPECT_EQ(stacking().back(), eq);
  EXPECT_EQ(sim.Active(), playlist);
}

// A switch to a skin whose group is wider than the screen: docked around the main window as it
// stands, the equalizer would reach past the right edge; a switch back to a skin whose main window
// has its saved place leaves the satellites where they were, growing to the new sizes. Either way
// every window shown stays on the work area, as at a first start.
TEST_F(SkinAppSatelliteShowTest, ASkinSwitchKeepsEveryWindowOnTheWorkArea) {
  WriteSkin(dir / "user" / "Wide", kAllRoles,
            "[data-role=\"main.window\"] { width: 1000px; height: 200px; }\n"
            "[data-role=\"playlist.window\"] { width: 1000px; height: 200px; }\n"
            "[data-role=\"playlist.list\"] { --parent: playlist.window; left: 0; top: 0; "
            "width: 1000px; height: 200px; }\n"
            "[data-role=\"eq.window\"] { width: 500px; height: 150px; }\n"
            "[data-role=\"lyrics.window\"] { width: 500px; height: 200px; }\n");
  Open(kAllRoles, kAllCss);
  app.BindActions();
  zwin::SimWindowSystem& sim = harness.Sim();
  const zwin::ScreenRect work{0, 0, 1920, 1040};
  sim.PlugMonitors({{{0, 0, 1920, 1080}, work}});
  // As at a first start: every window shown, on the work area.
  app.ShowPlaylistWindow(true, false);
  app.ShowEqWindow(true, false);
  app.ShowLyricsWindow(true, false);
  app.Satellites()->FitGroupOnWorkArea();
  ASSERT_TRUE(Visible(kPlaylist) && Visible(kEq) && Visible(kLyrics));
  const auto expectOnWorkArea = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::array<zwin::WindowHandle, 4> h = app.Satellites()->Handles();
    for (size_t i = 0; i < h.size(); ++i) {
      zwin::ScreenRect r;
      if (!h[i] || !sim.IsVisible(h[i]) || !sim.GetRect(h[i], &r)) continue;
      EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right &&
                  r.bottom <= work.bottom)
          << "window " << i << " at " << r.left << "," << r.top << " to " << r.right << ","
          << r.bottom;
    }
  };

  ASSERT_TRUE(app.ApplySkin(u"Wide"));
  zwin::ScreenRect main;
  ASSERT_TRUE(sim.GetRect(window->Hwnd(), &main));
  EXPECT_EQ(main.right - main.left, 1000);
  expectOnWorkArea("wide, docked anew");

  // Back on the first skin, the group at the screen's right edge; then the wide skin again, its
  // main window at its saved place.
  ASSERT_TRUE(app.ApplySkin(u"S"));
  zwin::ScreenRect eq;
  ASSERT_TRUE(sim.GetRect(Window(kEq).Hwnd(), &eq));
  ASSERT_TRUE(sim.GetRect(window->Hwnd(), &main));
  app.Satellites()->MoveMain(main.left + work.right - eq.right, main.top);
  ASSERT_TRUE(app.ApplySkin(u"Wide"));
  expectOnWorkArea("wide, at its saved place");
}

// The next start after a run that left the lyrics window past the screen's left edge: its stored
// corner lies on no monitor, so the group comes onto the work area, still docked; a hidden window
// whose corner lies on no monitor, and a window made later at such a place, come onto the nearest
// monitor with their sizes.
TEST_F(SkinAppSatelliteShowTest, AStoredCornerOnNoMonitorComesOntoTheNearestAtTheNextStart) {
  Open(kAllRoles, kAllCss);
  zwin::SimWindowSystem& sim = harness.Sim();
  const zwin::ScreenRect work{0, 0, 1920, 1040};
  sim.PlugMonitors({{{0, 0, 1920, 1080}, work}});
  sim.SetRect(window->Hwnd(), {100, 300, 500, 500});
  SessionState stored;
  stored.playlistVisible = false;
  stored.lyricsVisible = true;
  stored.hasLyricsWindow = true;  // docked left of the main window, its corner at x = -100
  stored.lyricsLeft = -100;
  stored.lyricsTop = 300;
  stored.lyricsRight = 100;
  stored.lyricsBottom = 500;
  stored.eqVisible = false;
  stored.hasEqWindow = true;  // hidden, its corner above the screen
  stored.eqLeft = 1800;
  stored.eqTop = -50;
  stored.eqRight = 2050;
  stored.eqBottom = 100;
  ASSERT_TRUE(SessionStore(Utf8ToWide((dir / "session.json").string())).Save(stored));
  app.SetSessionPath(Utf8ToWide((dir / "session.json").string()));
  app.StartSession(nullptr, {});
  app.BindActions();
  ASSERT_TRUE(app.HandleAppMessage(WM_APP_RESTORE_SATELLITES, 0, 0));

  zwin::ScreenRect main;
  zwin::ScreenRect r;
  ASSERT_TRUE(sim.GetRect(window->Hwnd(), &main));
  ASSERT_TRUE(Visible(kLyrics));
  ASSERT_TRUE(sim.GetRect(Window(kLyrics).Hwnd(), &r));
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.right, main.left);  // still docked
  EXPECT_EQ(main.top, 300);

  EXPECT_FALSE(Visible(kEq));
  app.ShowEqWindow(true, false);
  ASSERT_TRUE(sim.GetRect(Window(kEq).Hwnd(), &r));
  EXPECT_EQ(r.left, 1920 - 250);
  EXPECT_EQ(r.top, work.top);
  EXPECT_EQ(r.bottom, 150);

  app.SetSatellitePlace(kPlaylist, {-200, 800, 100, 1000});
  app.ShowPlaylistWindow(true, false);
  ASSERT_TRUE(sim.GetRect(Window(kPlaylist).Hwnd(), &r));
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, 800);
  EXPECT_EQ(r.right, 300);
}

// At rest (no track, nothing animating) with every satellite shown, only the main window's slow
// tick runs: the satellites wake for nothing of their own, the lyrics window taking its step and
// the heartbeat its rhythm from the main window's tick.
TEST_F(SkinAppSatelliteShowTest, AtRestOnlyTheMainWindowsSlowTickRuns) {
  zsys::ScopedClock clockScope(harness.Clock());  // the frame pacer's time too
  Open(kAllRoles, kAllCss);
  app.ShowPlaylistWindow(true, false);
  app.ShowEqWindow(true, false);
  app.ShowLyricsWindow(true, false);
  ASSERT_TRUE(Visible(kPlaylist) && Visible(kEq) && Visible(kLyrics));
  for (int i = 0; i < 50; ++i) {  // 5 s: the start-up frames and animations run out
    harness.Clock().AdvanceMs(100);
    harness.Settle();
  }
  std::string timers;
  for (const zwin::WindowSystem::TimerInfo& t : harness.Sim().RunningTimers()) {
    timers += (t.window == window->Hwnd() ? "main " : "other ") + std::to_string(t.id) + "@" +
              std::to_string(t.periodMs) + " ";
  }
  EXPECT_EQ(timers, "main 1@200 ");
}

}  // namespace skin_app_satellite_show_test
