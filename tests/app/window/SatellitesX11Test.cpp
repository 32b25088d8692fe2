// The application's satellites on the X server of DISPLAY (Xvfb in CI), with the built-in skin:
// the playlist window hosts the list panes (the queue shows there, an xdotool click selects a
// row, `xwd -id` reads back its off-screen frame at most 2 per channel, and idle it presents
// nothing); the main window's toggles show and hide them; new lyrics wake the lyrics window; the
// session brings them back where and as they were and saves them again; the docked playlist
// follows a resize of the main window and sizes from its grip, snapping to the main window's
// width within 72 px; a skin that fails to load leaves them where they were, a reload that fails
// leaves them drawn exactly as before, and a skin without them takes them away. Skips without a
// display or without the built skin.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppMenus.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "foundation/AppMessages.h"
#include "foundation/SessionState.h"
#include "lib/text/Utf.h"
#include "media/SessionStore.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/sys/Clock.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"
#include "support/XwdImage.h"
#include "windows/FramePacer.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"
#include "windows/TrayIcon.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

namespace satellites_x11_test {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxChannelDiff = 2;
constexpr int kBigList = 2000;
constexpr int kChooserRuns = 5;
constexpr int kChooserRounds = 40;
constexpr int kChooserBoundRounds = 500;
constexpr int64_t kRoundMs = 100;
constexpr int kRoundsPerSwitch = 10;

// A chooser that stays up for a number of rounds of the UI loop, as the real one keeps the loop
// running while its child process is open, and is then closed by its window's close (no paths).
// Each round moves the clock; every tenth the list switches to its next entry, as a list of 1 s
// tracks does. With an end set, it stays up until that is true (a bound against a hang).
class ClosedChooser final : public ChooserService {
 public:
  std::function<void()> round;
  std::function<bool()> end;
  bool Choose(zwin::WindowHandle, const ChooserRequest&,
              std::vector<std::u16string>* paths) override {
    paths->clear();
    int rounds = 0;
    zwin::WindowSystem::Current()->RunNested([&] {
      if (round) round();
      ++rounds;
      return end ? end() || rounds >= kChooserBoundRounds : rounds >= kChooserRounds;
    });
    return false;
  }
};
constexpr int kStartRounds = 24;
constexpr int32_t kRows = 6;
constexpr int kIdleRounds = 5;

class SatellitesX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    const fs::path skin = ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
    if (!fs::exists(skin)) GTEST_SKIP() << "no built-in skin at " << skin;
    data = std::make_unique<ztest::ScopedEnv>("LOCALAPPDATA", (dir / "data").string().c_str());
    harness = std::make_unique<ztest::X11WindowHarness>();
    // The frame pacer and the windows read the process clock: the harness's, as the timers do.
    clockScope = std::make_unique<zsys::ScopedClock>(harness->Clock());
    scope = std::make_unique<zwin::ScopedWindowSystem>(harness->X11());
    SkinAppServices services;
    services.clock = &harness->Clock();
    services.mediaOverlay = false;
    services.settingsPath = Utf8ToWide((dir / "settings.json").string());
    app = std::make_unique<SkinApp>(services);
    app->SetSkinFolders(
        {Utf8ToWide((dir / "user").string()), Utf8ToWide(skin.parent_path().string())});
    app->SetSkinSessionPath(Utf8ToWide((dir / "skins.json").string()));
    app->SetSkinSettings(AppSettings{});
    app->SkinState().showMessage = [this](const SkinMessage& m) { messages.push_back(m); };
    ASSERT_TRUE(app->LoadSkin(app->ResolveSkinPath(u"kelvaro-ink-jade")));
    app->SkinState().skinId = u"kelvaro-ink-jade";
    app->BindActions();
    ASSERT_FALSE(app->Skin()->package.embeddedPanes);
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    window = std::make_unique<MainSkinWindow>(harness->X11(), *app);
    app->SetMainWindow(window.get());
    app->AttachPanes(harness->X11(), *window);
    window->SetFramePresented([this] { ++mainFrames; });
  }
  void TearDown() override {
    if (!harness) return;
    if (window && window->Hwnd()) {
      harness->X11().Destroy(window->Hwnd());
      harness->RunUntil([&] { return window->Hwnd() == 0; });
    }
    app->SetMainWindow(nullptr);
  }
  void CreateMain() {
    ASSERT_TRUE(window->Create()) << harness->X11().LastError();
    WaitFor([this] { return mainFrames > 0; });
  }
  // The GPU backend starts on its own thread; a loaded machine may take a while.
  void WaitFor(const std::function<bool()>& done) {
    for (int round = 0; round < kStartRounds && !done(); ++round) harness->RunUntil(done);
    ASSERT_TRUE(done());
    harness->Settle();
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    harness->X11().GetRect(w, &r);
    return r;
  }

  ztest::TempDir dir;
  std::unique_ptr<ztest::ScopedEnv> data;
  std::unique_ptr<ztest::X11WindowHarness> harness;
  std::unique_ptr<zsys::ScopedClock> clockScope;
  std::unique_ptr<zwin::ScopedWindowSystem> scope;
  std::unique_ptr<SkinApp> app;
  std::unique_ptr<MainSkinWindow> window;
  std::vector<SkinMessage> messages;
  int mainFrames = 0;
};

TEST_F(SatellitesX11, ThePlaylistWindowShowsTheQueueAndAClickSelectsARow) {
  std::vector<std::u16string> paths;
  for (int32_t i = 0; i < kRows; ++i)
    paths.push_back(u"/nowhere/track" + std::u16string(1, u'a' + i) + u".flac");
  app->OpenFiles(paths);
  CreateMain();
  ASSERT_TRUE(app->ShowSatellites("playlist"));
  PlaylistWindow& playlist = app->Satellites()->Playlist();
  ASSERT_TRUE(playlist.Visible());
  EXPECT_GT(playlist.PanePaints(), 0);
  EXPECT_EQ(app->Panes()->View().Window(), playlist.Hwnd());

  // A click on the third row selects it.
  const RectMapFn map = [&](const SkinRoleVisual& v) { return playlist.MapRoleRect(v); };
  ListPaneState& pane = app->Panes()->View().Main();
  ListArea a;
  ASSERT_TRUE(pane.ListAreaOf(false, app->Skin()->runtime, map, kRows, &a));
  ASSERT_GE(a.visibleRows, kRows);
  const zwin::ScreenRect r = RectOf(playlist.Hwnd());
  const int32_t x = r.left + a.rows.left + 40;
  const int32_t y = r.top + a.rows.top + 2 * a.rowHeight + a.rowHeight / 2;
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + std::to_string(x) + " " +
                                               std::to_string(y) + " click 1"));
  WaitFor([&] { return app->Panes()->SelectedRows() == std::vector<int32_t>{2}; });
  // Shift and a click on the next row at once: the range, not a double click that plays it.
  const int32_t playing = app->Queue().index;
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + std::to_string(x) + " " +
                                               std::to_string(y + a.rowHeight) +
                                               " keydown shift click 1 keyup shift"));
  WaitFor([&] { return app->Panes()->SelectedRows() == std::vector<int32_t>{2, 3}; });
  EXPECT_EQ(app->Queue().index, playing);

  // What the window shows is its frame: park the pointer, draw once more, read it back.
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove 0 0"));
  const int64_t before = playlist.FramesPresented();
  FramePacer::Instance().RepaintNow(playlist.Hwnd());
  harness->X11().Invalidate(playlist.Hwnd());
  WaitFor([&] { return playlist.FramesPresented() > before && pane.pressState == 0; });
  const fs::path dump = dir / "playlist.xwd";
  ztest::XwdImage shown;
  std::string error;
  ASSERT_TRUE(
      ztest::CaptureXwd(harness->X11().NativeId(playlist.Hwnd()), dump.string(), &shown, &error))
      << error;
  const int32_t w = shown.width;
  const int32_t h = shown.height;
  ASSERT_EQ(w, playlist.ClientWidth());
  ASSERT_EQ(h, playlist.ClientHeight());
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(w, h);
  ASSERT_TRUE(RenderBackendManager::Instance().Present(offscreen, playlist.Scene(), true));
  const auto ref = offscreen->LastFrame();
  const SkinRoleVisual* win = app->Skin()->package.FindVisual("playlist.window");
  const uint32_t c = win && win->hasColor ? win->color : 0;  // 0x00BBGGRR
  const uint32_t behind = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  const int worst = ztest::WorstDifferenceOver(
      shown, [&](int32_t x, int32_t y) { return ref.Pixel(x, y); }, behind);
  EXPECT_LE(worst, kMaxChannelDiff);
  RenderBackendManager::Instance().DropSurface(offscreen.get());

  // With the panes in it, the idle window still falls silent after the pacer's keep-alive. The
  // duration probes of the rows answer from their own thread and may wake it once more first.
  bool quiet = false;
  int64_t settled = 0;
  for (int round = 0; round < kIdleRounds && !quiet; ++round) {
    harness->Advance(FramePacer::kKeepAliveMs + 200);
    harness->Settle();
    settled = playlist.FramesPresented();
    harness->Advance(5000);
    harness->Settle();
    quiet = playlist.FramesPresented() == settled;
  }
  EXPECT_TRUE(quiet);
  // A duration the panes waited for arrives: the window draws again.
  harness->X11().Post(playlist.Hwnd(), WM_APP_BROWSE_DURATION_READY, 0, 0);
  harness->Settle();
  harness->Advance(FramePacer::kFramePeriodMs * 2);
  WaitFor([&] { return playlist.FramesPresented() > settled; });
}

// Ctrl+O's chooser closed by its window's close while a big list switches tracks, again and
// again: every window is enabled after each run, the playlist window stays shown, and a close
// request right after the last run closes the main window.
TEST_F(SatellitesX11, ACloseRightAfterAChooserRunIsHonouredWhileABigListSwitchesTracks) {
  const fs::path one = dir / "one.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 " +
                               one.string()));
  std::vector<std::u16string> tracks;
  for (int i = 0; i < kBigList; ++i) {
    const fs::path link = dir / ("t" + std::to_string(i) + ".flac");
    fs::create_hard_link(one, link);
    tracks.push_back(Utf8ToWide(link.string()));
  }
  CreateMain();
  app->OnMainWindowCreated(harness->X11());  // the chooser's guard disables the windows
  ASSERT_EQ(app->OpenFiles(tracks), 0);
  ASSERT_TRUE(app->ShowSatellites("playlist"));
  WaitFor([&] { return app->Satellites() && app->Satellites()->Shown(DockGroup::kPlaylist); });
  zwin::X11WindowSystem& x11 = harness->X11();
  ClosedChooser chooser;
  int rounds = 0;
  chooser.round = [&] {
    harness->Clock().AdvanceMs(kRoundMs);
    if (++rounds % kRoundsPerSwitch != 0) return;
    PlayQueue& q = app->Queue();
    q.index = (q.index + 1) % static_cast<int32_t>(q.items.size());
    app->Browser().FollowPlayingTrack();
    app->Browser().NotifyPlaylistChrome();
  };
  ChooserService::SetInstance(&chooser);
  for (int run = 0; run < kChooserRuns; ++run) {
    SCOPED_TRACE(run);
    EXPECT_FALSE(app->OpenFilesCommand());
    for (const zwin::WindowHandle w : app->Satellites()->Handles()) {
      if (w != 0) {
        EXPECT_TRUE(x11.IsEnabled(w));
      }
    }
    EXPECT_TRUE(app->Satellites()->Window(DockGroup::kPlaylist)->Visible());
  }
  ChooserService::SetInstance(nullptr);
  ztest::X11WindowHarness::RequestClose(static_cast<unsigned long>(x11.NativeId(window->Hwnd())));
  WaitFor([&] { return window->Hwnd() == 0; });
}

// The main window's close button pressed while Ctrl+O's chooser is up (the windows disabled) is
// not lost: the main window closes once the chooser has ended, not inside it.
TEST_F(SatellitesX11, ACloseWhileTheChooserIsUpClosesTheMainWindowWhenTheChooserEnds) {
  CreateMain();
  app->OnMainWindowCreated(harness->X11());
  ASSERT_TRUE(app->ShowSatellites("playlist"));
  WaitFor([&] { return app->Satellites() && app->Satellites()->Shown(DockGroup::kPlaylist); });
  const zwin::WindowHandle main = window->Hwnd();
  const auto id = static_cast<unsigned long>(harness->X11().NativeId(main));
  ztest::WindowLogCapture log;
  ClosedChooser chooser;
  bool sent = false;
  chooser.round = [&] {
    if (!sent) sent = ztest::X11WindowHarness::RequestClose(id);
  };
  chooser.end = [&] { return log.Count("close request of a disabled window") > 0; };
  ChooserService::SetInstance(&chooser);
  EXPECT_FALSE(app->OpenFilesCommand());
  ChooserService::SetInstance(nullptr);
  ASSERT_TRUE(sent);
  EXPECT_EQ(window->Hwnd(), main);
  EXPECT_TRUE(app->Satellites()->Window(DockGroup::kPlaylist)->Visible());
  WaitFor([&] { return window->Hwnd() == 0; });
}

TEST_F(SatellitesX11, TheMainWindowsTogglesShowAndHideEachSatellite) {
  CreateMain();
  const MainControlRects& controls = window->Controls();
  const struct {
    const char* name;
    RenderRect rect;
    int index;
  } cases[] = {{"playlist", controls.togglePlaylist, DockGroup::kPlaylist},
               {"equalizer", controls.toggleEq, DockGroup::kEqualizer},
               {"lyrics", controls.toggleLyrics, DockGroup::kLyrics}};
  const auto click = [&](zwin::WindowHandle w, const RenderRect& r) {
    const zwin::ScreenRect at = RectOf(w);
    return ztest::X11WindowHarness::Xdotool(
        "mousemove " + std::to_string(at.left + (r.left + r.right) / 2) + " " +
        std::to_string(at.top + (r.top + r.bottom) / 2) + " click 1");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.rect.IsEmpty());
    ASSERT_TRUE(click(window->Hwnd(), c.rect));
    WaitFor([&] { return app->Satellites() && app->Satellites()->Shown(c.index); });
    EXPECT_TRUE(app->IsActionChecked(std::string("window.toggle_") +
                                     (c.index == DockGroup::kEqualizer ? "eq" : c.name)));
    ASSERT_TRUE(click(window->Hwnd(), c.rect));
    WaitFor([&] { return !app->Satellites()->Shown(c.index); });
  }
  // The equalizer's own close button hides it as well.
  ASSERT_TRUE(click(window->Hwnd(), controls.toggleEq));
  SatelliteWindow& eq = *app->Satellites()->Window(DockGroup::kEqualizer);
  WaitFor([&] { return eq.Visible(); });
  app->Satellites()->FitGroupOnWorkArea();
  harness->Settle();
  const SkinRoleVisual* close = app->Skin()->package.FindVisual("eq.close");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(click(eq.Hwnd(), eq.MapRoleRect(*close)));
  WaitFor([&] { return !eq.Visible(); });
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove 0 0"));
}

TEST_F(SatellitesX11, NewLyricsWakeTheIdleLyricsWindow) {
  CreateMain();
  ASSERT_TRUE(app->ShowSatellites("lyrics"));
  SatelliteWindow& lyrics = *app->Satellites()->Window(DockGroup::kLyrics);
  harness->Advance(FramePacer::kKeepAliveMs + 200);
  harness->Settle();
  const int64_t settled = lyrics.FramesPresented();
  harness->X11().Post(window->Hwnd(), WM_APP_LYRICS_READY, 0, 0);
  harness->Settle();
  harness->Advance(FramePacer::kFramePeriodMs * 2);
  WaitFor([&] { return lyrics.FramesPresented() > settled; });
}

TEST_F(SatellitesX11, TheSessionBringsTheSatellitesBackAndSavesTheirPlaces) {
  CreateMain();
  const zwin::ScreenRect main = RectOf(window->Hwnd());
  const fs::path file = dir / "session.json";
  SessionState stored;
  stored.playlistVisible = false;
  stored.eqVisible = true;
  stored.lyricsVisible = false;
  stored.hasEqWindow = true;
  stored.eqLeft = main.left + 60;
  stored.eqTop = main.bottom + 40;
  stored.eqRight = stored.eqLeft + 520;
  stored.eqBottom = stored.eqTop + 260;
  stored.hasPlaylistWindow = true;  // hidden, yet its place is kept
  stored.playlistLeft = main.left;
  stored.playlistTop = main.top - 300;
  stored.playlistRight = main.left + 700;
  stored.playlistBottom = main.top - 20;
  ASSERT_TRUE(SessionStore(file.u16string()).Save(stored));

  app->SetSessionPath(file.u16string());
  app->StartSession(nullptr, {});
  ASSERT_TRUE(app->HandleAppMessage(WM_APP_RESTORE_SATELLITES, 0, 0));
  SatelliteWindows& windows = *app->Satellites();
  harness->Settle();
  EXPECT_FALSE(windows.Shown(DockGroup::kPlaylist));
  EXPECT_FALSE(windows.Shown(DockGroup::kLyrics));
  ASSERT_TRUE(windows.Shown(DockGroup::kEqualizer));
  const zwin::WindowHandle eq = windows.Window(DockGroup::kEqualizer)->Hwnd();
  const zwin::ScreenRect placed = RectOf(eq);
  EXPECT_EQ(placed.left, stored.eqLeft);
  EXPECT_EQ(placed.top, stored.eqTop);
  EXPECT_EQ(placed.right, stored.eqRight);
  EXPECT_EQ(placed.bottom, stored.eqBottom);
  // The hidden playlist shows where it was.
  windows.Show(DockGroup::kPlaylist, true);
  ASSERT_TRUE(windows.Shown(DockGroup::kPlaylist));
  const zwin::ScreenRect list = RectOf(windows.Playlist().Hwnd());
  EXPECT_EQ(list.left, stored.playlistLeft);
  EXPECT_EQ(list.top, stored.playlistTop);
  EXPECT_EQ(list.right, stored.playlistRight);
  EXPECT_EQ(list.bottom, stored.playlistBottom);
  windows.Show(DockGroup::kPlaylist, false);

  // Moved by the user, then saved: the new place is what the file holds.
  const zwin::ScreenRect moved{placed.left + 30, placed.top + 20, placed.right + 30,
                               placed.bottom + 20};
  harness->X11().SetRect(eq, moved);
  harness->Settle();
  app->SaveSession();
  app->FlushSessionWrites();
  SessionState saved;
  ASSERT_TRUE(SessionStore(file.u16string()).Load(saved));
  EXPECT_TRUE(saved.eqVisible);
  EXPECT_FALSE(saved.playlistVisible);
  EXPECT_FALSE(saved.lyricsVisible);
  EXPECT_TRUE(saved.playlistDocked);  // 20 px above the main window
  ASSERT_TRUE(saved.hasEqWindow);
  EXPECT_EQ(saved.eqLeft, moved.left);
  EXPECT_EQ(saved.eqTop, moved.top);
  EXPECT_EQ(saved.eqRight, moved.right);
  EXPECT_EQ(saved.eqBottom, moved.bottom);

  // A satellite whose window went (the main window's destroy takes its satellites before the
  // shut-down saves) is saved as it was last.
  harness->X11().Destroy(eq);
  harness->Settle();
  ASSERT_EQ(windows.Window(DockGroup::kEqualizer)->Hwnd(), zwin::WindowHandle{0});
  app->SaveSession();
  app->FlushSessionWrites();
  SessionState last;
  ASSERT_TRUE(SessionStore(file.u16string()).Load(last));
  EXPECT_TRUE(last.eqVisible);
  ASSERT_TRUE(last.hasEqWindow);
  EXPECT_EQ(last.eqLeft, moved.left);
  EXPECT_EQ(last.eqBottom, moved.bottom);
}

TEST_F(SatellitesX11, TheDockedPlaylistFollowsAResizeOfTheMainWindow) {
  CreateMain();
  ASSERT_TRUE(app->ShowSatellites("playlist"));
  SatelliteWindows& windows = *app->Satellites();
  const zwin::WindowHandle playlist = windows.Playlist().Hwnd();
  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  windows.Dock().Capture(h[0], h[1], h[2], h[3]);
  ASSERT_TRUE(windows.Dock().Satellite(DockGroup::kPlaylist).docked);
  const zwin::ScreenRect main = RectOf(window->Hwnd());
  const zwin::ScreenRect before = RectOf(playlist);
  constexpr int32_t kTaller = 40;
  harness->X11().SetRect(window->Hwnd(), {main.left, main.top, main.right, main.bottom + kTaller});
  WaitFor([&] { return RectOf(window->Hwnd()).bottom == main.bottom + kTaller; });
  // It stays attached below the grown window, at the same left.
  WaitFor([&] { return RectOf(playlist).top > before.top; });
  const zwin::ScreenRect after = RectOf(playlist);
  EXPECT_LE(std::abs(after.top - (main.bottom + kTaller)), SatelliteWindow::kPlaceGapPx);
  EXPECT_EQ(after.left, before.left);
}

TEST_F(SatellitesX11, ThePlaylistSizesFromItsGripAndSnapsToTheMainWidthWithin72Px) {
  CreateMain();
  ASSERT_TRUE(app->ShowSatellites("playlist"));
  PlaylistWindow& playlist = app->Satellites()->Playlist();
  const zwin::ScreenRect main = RectOf(window->Hwnd());
  const zwin::ScreenRect start = RectOf(playlist.Hwnd());
  ASSERT_EQ(start.right, main.right);
  const int32_t y = (start.top + start.bottom) / 2;
  const auto at = [&](int32_t x) { return std::to_string(x) + " " + std::to_string(y); };
  constexpr int32_t kNarrower = 200;
  constexpr int32_t kShort = 50;  // within the snap distance of the main window's edge
  constexpr int32_t kInGrip = 2;  // the grip is held this far inside the edge
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + at(start.right - kInGrip) +
                                               " mousedown 1 mousemove " +
                                               at(start.right - kInGrip - kNarrower)));
  WaitFor([&] { return RectOf(playlist.Hwnd()).right == start.right - kNarrower; });
  EXPECT_TRUE(playlist.UserResized());
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + at(main.right - kInGrip - kShort)));
  WaitFor([&] { return RectOf(playlist.Hwnd()).right == main.right; });
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mouseup 1 mousemove 0 0"));
  harness->Settle();
  EXPECT_EQ(RectOf(playlist.Hwnd()).left, start.left);
  EXPECT_EQ(RectOf(playlist.Hwnd()).right, main.right);
}

TEST_F(SatellitesX11, ABrokenSkinFallsBackAndTheSatellitesKeepTheirPlaces) {
  // Listed like any skin, but neither its manifest nor its stylesheet reads.
  ztest::WriteFile(dir / "user" / "Broken" / "skin.json",
                   R"({ "format": "zelvo-skin/1", "roles": [{ "id")");
  ztest::WriteFile(dir / "user" / "Broken" / "theme.css", "main.window { width: ; {{{");
  CreateMain();
  ASSERT_TRUE(app->ShowSatellites("playlist,eq"));
  SatelliteWindows& windows = *app->Satellites();
  const std::array<zwin::WindowHandle, 4> h = windows.Handles();
  std::array<zwin::ScreenRect, 4> before;
  for (size_t i = 0; i < h.size(); ++i) before[i] = RectOf(h[i]);

  EXPECT_FALSE(app->ApplySkin(u"Broken"));
  harness->Settle();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].error);
  EXPECT_TRUE(app->Skin()->package.loaded);
  EXPECT_EQ(windows.Handles(), h);
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    const zwin::ScreenRect after = RectOf(h[i]);
    EXPECT_EQ(after.left, before[i].left);
    EXPECT_EQ(after.top, before[i].top);
    EXPECT_EQ(after.right, before[i].right);
    EXPECT_EQ(after.bottom, before[i].bottom);
  }
  EXPECT_TRUE(windows.Shown(DockGroup::kPlaylist));
  EXPECT_TRUE(windows.Shown(DockGroup::kEqualizer));
  // They go on drawing with the skin that came back, the panes included.
  PlaylistWindow& playlist = windows.Playlist();
  const int32_t panePaints = playlist.PanePaints();
  FramePacer::Instance().RepaintNow(playlist.Hwnd());
  harness->X11().Invalidate(playlist.Hwnd());
  WaitFor([&] { return playlist.PanePaints() > panePaints; });

  // A skin without satellite windows: they go.
  ztest::WriteFile(dir / "user" / "Plain" / "skin.json",
                   R"({ "format": "zelvo-skin/1", "id": "plain", "title": "Plain",
  "roles": [{ "id": "main.window", "kind": "window" }] })");
  ztest::WriteFile(dir / "user" / "Plain" / "theme.css",
                   R"([data-role="main.window"] { width: 500px; height: 200px; })");
  ASSERT_TRUE(app->ApplySkin(u"Plain"));
  harness->Settle();
  EXPECT_EQ(windows.Playlist().Hwnd(), zwin::WindowHandle{0});
  EXPECT_EQ(windows.Window(DockGroup::kEqualizer)->Hwnd(), zwin::WindowHandle{0});
}

// F5 on a skin whose stylesheet no longer reads: the error is shown and the main and equalizer
// windows go on drawing the skin exactly as before, every picture included.
TEST_F(SatellitesX11, AFailedReloadLeavesTheWindowsDrawnAsBefore) {
  const fs::path copy = dir / "user" / "Jade Copy";
  fs::create_directories(copy);
  fs::copy(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade", copy, fs::copy_options::recursive);
  ASSERT_TRUE(app->LoadSkin(app->ResolveSkinPath(u"Jade Copy")));
  app->SkinState().skinId = u"Jade Copy";
  CreateMain();
  ASSERT_TRUE(app->ShowSatellites("eq"));
  SatelliteWindow& eq = *app->Satellites()->Window(DockGroup::kEqualizer);
  WaitFor([&] { return eq.FramesPresented() > 0; });
  const auto capture = [&](zwin::WindowHandle w, const char* name) {
    ztest::XwdImage image;
    std::string error;
    EXPECT_TRUE(
        ztest::CaptureXwd(harness->X11().NativeId(w), (dir / name).string(), &image, &error))
        << error;
    return image;
  };
  // Both windows drawn anew, then read back.
  const auto redrawn = [&](const char* tag) {
    const int mainBefore = mainFrames;
    const int64_t eqBefore = eq.FramesPresented();
    for (const zwin::WindowHandle w : {window->Hwnd(), eq.Hwnd()}) {
      FramePacer::Instance().RepaintNow(w);
      harness->X11().Invalidate(w);
    }
    WaitFor([&] { return mainFrames > mainBefore && eq.FramesPresented() > eqBefore; });
    return std::pair{capture(window->Hwnd(), (std::string(tag) + "-main.xwd").c_str()),
                     capture(eq.Hwnd(), (std::string(tag) + "-eq.xwd").c_str())};
  };
  const auto before = redrawn("before");

  ztest::WriteFile(copy / "theme.css", "this is { not a stylesheet");
  EXPECT_FALSE(app->ReloadSkin());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].error);
  const auto after = redrawn("after");
  EXPECT_TRUE(after.first.bgra == before.first.bgra) << "the main window changed";
  EXPECT_TRUE(after.second.bgra == before.second.bgra) << "the equalizer window changed";
}

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

// The program as it starts, with its four windows, on a private server's desktop: no window
// manager, openbox or xfwm4.
class SatellitesOnADesktop : public ::testing::TestWithParam<ztest::WindowManager> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ztest::HaveTool("Xvfb"));
    ASSERT_TRUE(ztest::HaveTool("xdotool"));
    if (GetParam() != ztest::WindowManager::Absent) {
      ASSERT_TRUE(ztest::HaveTool(ztest::WindowManagerName(GetParam())));
    }
    if (!fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      GTEST_SKIP() << "the built-in skin is not built";
    fs::create_directories(dir / "run");
    server = std::make_unique<ztest::PrivateXServer>(GetParam(), screenWidth, screenHeight);
    ASSERT_TRUE(server->Ok()) << server->Error();
    harness = std::make_unique<ztest::X11WindowHarness>();
    clockScope = std::make_unique<zsys::ScopedClock>(harness->Clock());
    scope = std::make_unique<zwin::ScopedWindowSystem>(harness->X11());
    services.clock = &harness->Clock();
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.exitProcess = [](int) {};
    ASSERT_NO_FATAL_FAILURE(StartProgram());
  }
  // The program starts on the desktop, its session as the last close saved it.
  void StartProgram() {
    app = std::make_unique<SkinApp>(services);
    window = std::make_unique<MainSkinWindow>(harness->X11(), *app);
    int exitCode = 0;
    ASSERT_TRUE(StartSkinApplication(harness->X11(), *app, {}, *window, &exitCode));
    app->StartMenus(harness->X11());  // as the program does: the menus' owner window is made
    app->StartSession(nullptr, {});
  }
  // Closed as a user closes it (its session written), then started again.
  void CloseAndStartAgain() {
    ASSERT_TRUE(ztest::X11WindowHarness::RequestClose(
        static_cast<unsigned long>(harness->X11().NativeId(window->Hwnd()))));
    ASSERT_TRUE(Step("closed", [&] { return window->Hwnd() == 0; }));
    app->FlushSessionWrites();
    window.reset();
    app.reset();
    // The close's quit ends the program's loop (here it waits in the queue): the next start
    // has a loop of its own.
    harness->X11().Run();
    harness->Settle();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
  }
  void TearDown() override {
    if (harness && window && window->Hwnd()) {
      harness->X11().Destroy(window->Hwnd());
      harness->RunUntil([&] { return window->Hwnd() == 0; });
    }
    // Everything that holds a connection to the server goes before it.
    window.reset();
    app.reset();
    scope.reset();
    clockScope.reset();
    harness.reset();
    server.reset();
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    harness->X11().GetRect(w, &r);
    return r;
  }
  // Waits for a step's end (bounded against a hang); false, naming the step and what differs
  // when given, if it never came.
  bool Step(const char* what, const std::function<bool()>& done,
            const std::string* differs = nullptr) {
    // The clock moves a frame at a time: the windows' frames and timers come as they do in a
    // running program.
    for (int round = 0; round < kStartRounds && !done(); ++round) {
      harness->Advance(FramePacer::kFramePeriodMs);
      harness->RunUntil(done);
    }
    const bool ok = done();
    EXPECT_TRUE(ok) << what << (differs ? ": " + *differs : std::string());
    harness->Settle();
    return ok;
  }
  // The windows' places in the layer, each as the server shows it; false (with the first that
  // differs) while one is elsewhere or not on the screen.
  bool Shown(const std::array<zwin::WindowHandle, 4>& windows, std::string* differs) {
    for (const zwin::WindowHandle w : windows) {
      const zwin::ScreenRect r = RectOf(w);
      ztest::ShownPlace shown;
      const ztest::ShownPlace want{r.left, r.top, r.right - r.left, r.bottom - r.top, true};
      if (!ztest::ReadShownPlace(harness->X11().NativeId(w), &shown) || !(shown == want)) {
        *differs = "window " + std::to_string(w) + " shown at " + std::to_string(shown.left) + "," +
                   std::to_string(shown.top) + " " + std::to_string(shown.width) + "x" +
                   std::to_string(shown.height) + (shown.viewable ? "" : " unmapped") +
                   ", the layer has " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                   std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
        return false;
      }
    }
    return true;
  }
  std::array<zwin::ScreenRect, 4> Places(const std::array<zwin::WindowHandle, 4>& windows) {
    std::array<zwin::ScreenRect, 4> out;
    for (size_t i = 0; i < windows.size(); ++i) out[i] = RectOf(windows[i]);
    return out;
  }
  static bool SamePlaces(const std::array<zwin::ScreenRect, 4>& a,
                         const std::array<zwin::ScreenRect, 4>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right ||
          a[i].bottom != b[i].bottom)
        return false;
    }
    return true;
  }
  // A click at a point of the window (client pixels), once the layer has had it.
  void ClickIn(zwin::WindowHandle w, int32_t x, int32_t y) {
    const zwin::ScreenRect r = RectOf(w);
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + std::to_string(r.left + x) + " " +
                                                 std::to_string(r.top + y) + " click 1"));
    ASSERT_TRUE(Step("a click", [&] { return harness->X11().Focus() == w; }));
  }
  static std::string PointText(int32_t x, int32_t y) {
    return std::to_string(x) + " " + std::to_string(y);
  }
  // The satellites shown by the main window's toggles, as a user shows them once the start-up
  // is over: the four windows' handles, each shown where the layer has it.
  void ShowAllByToggles(std::array<zwin::WindowHandle, 4>* handles,
                        const std::function<void(int index)>& afterEach = {}) {
    ASSERT_NE(app->Satellites(), nullptr);
    SatelliteWindows& windows = *app->Satellites();
    app->SetDeferSatelliteShow(false);
    std::string differs;
    const std::array<zwin::WindowHandle, 4> mainOnly{window->Hwnd(), window->Hwnd(), window->Hwnd(),
                                                     window->Hwnd()};
    ASSERT_TRUE(Step(
        "the main window shown", [&] { return Shown(mainOnly, &differs); }, &differs));
    const MainControlRects& toggles = window->Controls();
    for (const auto& [toggle, index] : {std::pair{toggles.togglePlaylist, DockGroup::kPlaylist},
                                        std::pair{toggles.toggleEq, DockGroup::kEqualizer},
                                        std::pair{toggles.toggleLyrics, DockGroup::kLyrics}}) {
      ASSERT_FALSE(toggle.IsEmpty());
      const zwin::ScreenRect at = RectOf(window->Hwnd());
      ASSERT_TRUE(
          ztest::X11WindowHarness::Xdotool("mousemove " +
                                           PointText(at.left + (toggle.left + toggle.right) / 2,
                                                     at.top + (toggle.top + toggle.bottom) / 2) +
                                           " click 1"));
      ASSERT_TRUE(Step(
          "a toggle",
          [&, index = index] {
            const zwin::ScreenRect m = RectOf(window->Hwnd());
            differs = "satellite " + std::to_string(index) + ", the main window at " +
                      PointText(m.left, m.top) + " to " + PointText(m.right, m.bottom);
            return windows.Shown(index);
          },
          &differs));
      if (afterEach) afterEach(index);
    }
    *handles = windows.Handles();
    for (const zwin::WindowHandle w : *handles) ASSERT_NE(w, zwin::WindowHandle{0});
    ASSERT_TRUE(Step(
        "all shown", [&] { return Shown(*handles, &differs); }, &differs));
  }
  // A drag of the main window by its bare top by (dx, dy), each step once the program has had
  // the one before; the pointer goes to the corner after the release.
  void DragMain(int32_t dx, int32_t dy) {
    const zwin::WindowHandle main = window->Hwnd();
    // Pressed where it shows; it moves from where the program put it (a window manager may
    // keep it on the screen, elsewhere).
    const zwin::ScreenRect shown = RectOf(main);
    const int32_t x = (shown.left + shown.right) / 2;
    const int32_t y = shown.top + kBareTop;
    zwin::WindowSystem& x11 = harness->X11();
    zwin::ScreenRect from;
    ASSERT_TRUE(x11.GetPlacedRect(main, &from));
    std::string differs;
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + PointText(x, y) + " mousedown 1"));
    ASSERT_TRUE(Step("press", [&] { return x11.Capture() == main; }));
    for (const int32_t part : {2, 1}) {
      ASSERT_TRUE(
          ztest::X11WindowHarness::Xdotool("mousemove " + PointText(x + dx / part, y + dy / part)));
      ASSERT_TRUE(Step(
          part == 2 ? "half way" : "all the way",
          [&] {
            zwin::ScreenRect r;
            x11.GetPlacedRect(main, &r);
            differs =
                "main at " + PointText(r.left, r.top) + ", from " + PointText(from.left, from.top);
            return r.left == from.left + dx / part && r.top == from.top + dy / part;
          },
          &differs));
    }
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mouseup 1"));
    ASSERT_TRUE(Step("release", [&] { return x11.Capture() == 0; }));
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove 0 0"));
  }

  static constexpr int32_t kBareTop = 16;  // a point of each window's top that drags it
  // The private screen's size; a fixture of another size sets it before SetUp.
  int screenWidth = ztest::PrivateXServer::kWidth;
  int screenHeight = ztest::PrivateXServer::kHeight;
  ztest::TempDir dir;
  ztest::ScopedEnv data{"LOCALAPPDATA", (dir / "data").string().c_str()};
  ztest::ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "run").string().c_str()};
  std::unique_ptr<ztest::PrivateXServer> server;
  std::unique_ptr<ztest::X11WindowHarness> harness;
  std::unique_ptr<zsys::ScopedClock> clockScope;
  std::unique_ptr<zwin::ScopedWindowSystem> scope;
  SilentDialogs dialogs;
  SkinAppServices services;
  std::unique_ptr<SkinApp> app;
  std::unique_ptr<MainSkinWindow> window;
};

// One click on each satellite's and on the main window's bare part, a drag of the main window
// and a minimise and a restore of it: every window stays where it was or moves with the main
// window (the satellites docked to it), the satellites leave the screen with the minimised main
// window and come back with it, the layer's places are the places shown at every step, and the
// session a close saves holds them. A click gives the keyboard to the window clicked, and Ctrl+L
// hiding the focused playlist leaves the keyboard with a shown window: Ctrl+L shows it again.
TEST_P(SatellitesOnADesktop, WindowsStayWhereTheyAreOrMoveWithTheMainWindow) {
  std::array<zwin::WindowHandle, 4> h{};
  ASSERT_NO_FATAL_FAILURE(ShowAllByToggles(&h));
  SatelliteWindows& windows = *app->Satellites();
  std::string differs;
  std::array<zwin::ScreenRect, 4> start = Places(h);
  const auto stayed = [&] {
    harness->Settle();
    const std::array<zwin::ScreenRect, 4> now = Places(h);
    for (size_t i = 0; i < h.size(); ++i) {
      EXPECT_EQ(now[i].left, start[i].left) << i;
      EXPECT_EQ(now[i].top, start[i].top) << i;
      EXPECT_EQ(now[i].right, start[i].right) << i;
      EXPECT_EQ(now[i].bottom, start[i].bottom) << i;
    }
    EXPECT_TRUE(Shown(h, &differs)) << differs;
  };

  // A click on each window's bare top (a drag that does not move), the main window last.
  for (const zwin::WindowHandle w : {h[1], h[2], h[3], h[0]}) {
    SCOPED_TRACE(w);
    ClickIn(w, (RectOf(w).right - RectOf(w).left) / 2, kBareTop);
    stayed();
  }

  // Ctrl+L hides the focused playlist; the keyboard stays with the player and shows it again.
  ClickIn(h[1], (RectOf(h[1]).right - RectOf(h[1]).left) / 2, kBareTop);
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("key ctrl+l"));
  ASSERT_TRUE(Step("ctrl+l hides", [&] { return !windows.Shown(DockGroup::kPlaylist); }));
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("key ctrl+l"));
  ASSERT_TRUE(Step(
      "ctrl+l shows", [&] { return windows.Shown(DockGroup::kPlaylist) && Shown(h, &differs); },
      &differs));
  stayed();

  // A drag of the main window by its bare top: the docked satellites move with it.
  constexpr int32_t kDx = -60;
  constexpr int32_t kDy = -90;
  ASSERT_NO_FATAL_FAILURE(DragMain(kDx, kDy));
  ASSERT_TRUE(Step(
      "shown after the drag", [&] { return Shown(h, &differs); }, &differs));
  // The program put each exactly by the drag (a window manager may keep one on the screen).
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    zwin::ScreenRect moved;
    ASSERT_TRUE(harness->X11().GetPlacedRect(h[i], &moved));
    EXPECT_EQ(moved.left, start[i].left + kDx);
    EXPECT_EQ(moved.top, start[i].top + kDy);
    EXPECT_EQ(moved.right - moved.left, start[i].right - start[i].left);
    EXPECT_EQ(moved.bottom - moved.top, start[i].bottom - start[i].top);
  }
  start = Places(h);

  // Minimised, the satellites leave the screen with the main window; restored, all come back
  // where they were.
  const MainControlRects& controls = window->Controls();
  ASSERT_FALSE(controls.min.IsEmpty());
  const zwin::ScreenRect at = RectOf(h[0]);
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(
      "mousemove " +
      PointText(at.left + (controls.min.left + controls.min.right) / 2,
                at.top + (controls.min.top + controls.min.bottom) / 2) +
      " click 1"));
  const auto offScreen = [&] {
    for (const zwin::WindowHandle w : h) {
      ztest::ShownPlace shown;
      if (!ztest::ReadShownPlace(harness->X11().NativeId(w), &shown) || shown.viewable)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(Step("minimized", [&] { return harness->X11().IsMinimized(h[0]) && offScreen(); }));
  // The menus' owner window is never on the screen nor in the window manager's list.
  ASSERT_NE(app->Menus(), nullptr);
  const uint64_t menuOwner = harness->X11().NativeId(app->Menus()->OwnerWindow());
  ASSERT_NE(menuOwner, 0u);
  const auto ownerUnseen = [&] {
    harness->Settle();
    ztest::ShownPlace shown;
    const std::vector<uint64_t> clients = ztest::ManagedClients();
    EXPECT_EQ(std::count(clients.begin(), clients.end(), menuOwner), 0);
    EXPECT_FALSE(ztest::ReadShownPlace(menuOwner, &shown) && shown.viewable);
  };
  ownerUnseen();
  RestoreMainWindow(harness->X11(), h[0], nullptr);
  ASSERT_TRUE(Step(
      "restored", [&] { return !harness->X11().IsMinimized(h[0]) && Shown(h, &differs); },
      &differs));
  stayed();
  ownerUnseen();

  // Closed as a user closes it: the session it saves holds the places the program gave the
  // windows (those shown, unless a window manager kept one on the screen elsewhere).
  std::array<ztest::ShownPlace, 4> shown;
  for (size_t i = 0; i < h.size(); ++i) {
    zwin::ScreenRect placed;
    ASSERT_TRUE(harness->X11().GetPlacedRect(h[i], &placed));
    shown[i] = {placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                true};
  }
  ASSERT_TRUE(ztest::X11WindowHarness::RequestClose(
      static_cast<unsigned long>(harness->X11().NativeId(h[0]))));
  ASSERT_TRUE(Step("closed", [&] { return window->Hwnd() == 0; }));
  app->FlushSessionWrites();
  SessionState saved;
  ASSERT_TRUE(SessionStore(DefaultSessionPath()).Load(saved));
  ASSERT_TRUE(saved.hasWindow && saved.hasPlaylistWindow && saved.hasEqWindow &&
              saved.hasLyricsWindow)
      << ztest::ReadFile(fs::path(WideToUtf8(DefaultSessionPath())));
  const std::array<std::array<int32_t, 4>, 4> stored = {{
      {saved.windowLeft, saved.windowTop, saved.windowRight, saved.windowBottom},
      {saved.playlistLeft, saved.playlistTop, saved.playlistRight, saved.playlistBottom},
      {saved.eqLeft, saved.eqTop, saved.eqRight, saved.eqBottom},
      {saved.lyricsLeft, saved.lyricsTop, saved.lyricsRight, saved.lyricsBottom},
  }};
  for (size_t i = 0; i < h.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i][0], shown[i].left);
    EXPECT_EQ(stored[i][1], shown[i].top);
    EXPECT_EQ(stored[i][2], shown[i].left + shown[i].width);
    EXPECT_EQ(stored[i][3], shown[i].top + shown[i].height);
  }
}

// A group drag of the main window past the screen's edges and back: every window ends where it
// began and shows there, whatever the window manager did with the satellites past the edge (one
// that keeps them on the screen moves them there); the docking stays as the program placed it.
TEST_P(SatellitesOnADesktop, AGroupDragPastAnEdgeAndBackLeavesEveryWindowWhereItBegan) {
  std::array<zwin::WindowHandle, 4> h{};
  ASSERT_NO_FATAL_FAILURE(ShowAllByToggles(&h));
  zwin::WindowSystem& x11 = harness->X11();
  zwin::ScreenRect work;
  ASSERT_TRUE(x11.MonitorWorkRect(x11.MonitorOfWindow(h[0]), &work));
  constexpr int32_t kPast = 100;   // how far the drag takes the group past the edge
  constexpr int32_t kInside = 40;  // how far inside the edge the group lies before it
  const struct {
    const char* name;
    int32_t dx;
    int32_t dy;
  } cases[] = {{"bottom right", kPast, kPast}, {"left", -kPast, 0}};
  std::string differs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<zwin::ScreenRect, 4> places = Places(h);
    zwin::ScreenRect box = places[0];
    for (const zwin::ScreenRect& r : places) {
      box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
             std::max(box.bottom, r.bottom)};
    }
    const int32_t x = places[0].left + (c.dx > 0   ? work.right - kInside - box.right
                                        : c.dx < 0 ? work.left + kInside - box.left
                                                   : 0);
    const int32_t y = places[0].top + (c.dy > 0   ? work.bottom - kInside - box.bottom
                                       : c.dy < 0 ? work.top + kInside - box.top
                                                  : 0);
    app->Satellites()->MoveMain(x, y);
    ASSERT_TRUE(Step(
        "near the edge",
        [&] { return RectOf(h[0]).left == x && RectOf(h[0]).top == y && Shown(h, &differs); },
        &differs));
    const std::array<zwin::ScreenRect, 4> start = Places(h);
    ASSERT_NO_FATAL_FAILURE(DragMain(c.dx, c.dy));
    ASSERT_NO_FATAL_FAILURE(DragMain(-c.dx, -c.dy));
    ASSERT_TRUE(Step(
        "back", [&] { return SamePlaces(Places(h), start) && Shown(h, &differs); }, &differs));
    for (int i = 0; i < DockGroup::kSatellites; ++i) {
      EXPECT_TRUE(app->Satellites()->Dock().Satellite(i).docked) << i;
    }
  }
}

// The group dragged past the screen's right and bottom edges (a window manager may keep the
// windows on the screen, elsewhere than the program put them), the program closed there and
// started again, and the group dragged back: every window is where it began, docked as before.
// The session keeps the places the program gave its windows, not those the desktop showed.
TEST_P(SatellitesOnADesktop, AGroupLeftPastAnEdgeComesBackDockedAfterARestart) {
  std::array<zwin::WindowHandle, 4> h{};
  ASSERT_NO_FATAL_FAILURE(ShowAllByToggles(&h));
  zwin::WindowSystem& x11 = harness->X11();
  zwin::ScreenRect work;
  ASSERT_TRUE(x11.MonitorWorkRect(x11.MonitorOfWindow(h[0]), &work));
  const struct {
    const char* name;
    int32_t inside;  // how far inside the edges the group lies before the drag
    int32_t dx;
    int32_t dy;
  } cases[] = {{"far past the right edge, a little past the bottom", 40, 300, 80},
               {"a little past both from touching them", 0, 40, 40}};
  std::string differs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<zwin::ScreenRect, 4> places = Places(h);
    zwin::ScreenRect box = places[0];
    for (const zwin::ScreenRect& r : places) {
      box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
             std::max(box.bottom, r.bottom)};
    }
    const int32_t x = places[0].left + work.right - c.inside - box.right;
    const int32_t y = places[0].top + work.bottom - c.inside - box.bottom;
    app->Satellites()->MoveMain(x, y);
    ASSERT_TRUE(Step(
        "near the edges",
        [&] { return RectOf(h[0]).left == x && RectOf(h[0]).top == y && Shown(h, &differs); },
        &differs));
    const std::array<zwin::ScreenRect, 4> start = Places(h);
    ASSERT_NO_FATAL_FAILURE(DragMain(c.dx, c.dy));
    std::array<zwin::ScreenRect, 4> placed;
    for (size_t i = 0; i < h.size(); ++i) ASSERT_TRUE(x11.GetPlacedRect(h[i], &placed[i]));

    ASSERT_NO_FATAL_FAILURE(CloseAndStartAgain());
    {
      // The session holds the places the program gave.
      SessionState saved;
      ASSERT_TRUE(SessionStore(DefaultSessionPath()).Load(saved));
      const std::array<std::array<int32_t, 2>, 4> stored = {
          {{saved.windowLeft, saved.windowTop},
           {saved.playlistLeft, saved.playlistTop},
           {saved.eqLeft, saved.eqTop},
           {saved.lyricsLeft, saved.lyricsTop}}};
      for (size_t i = 0; i < h.size(); ++i) {
        ASSERT_EQ(PointText(stored[i][0], stored[i][1]), PointText(placed[i].left, placed[i].top))
            << i;
      }
    }
    // The satellites the session holds as shown come back, as after the start's first frame.
    ASSERT_TRUE(app->HandleAppMessage(WM_APP_RESTORE_SATELLITES, 0, 0));
    SatelliteWindows* windows = app->Satellites();
    ASSERT_NE(windows, nullptr);
    ASSERT_TRUE(Step(
        "started again",
        [&] {
          for (int i = 0; i < SatelliteWindows::kCount; ++i)
            if (!windows->Shown(i)) return false;
          h = windows->Handles();
          return Shown(h, &differs);
        },
        &differs));
    for (size_t i = 0; i < h.size(); ++i) {
      SCOPED_TRACE(i);
      zwin::ScreenRect now;
      ASSERT_TRUE(x11.GetPlacedRect(h[i], &now));
      EXPECT_TRUE(SamePlaces({now, now, now, now}, {placed[i], placed[i], placed[i], placed[i]}))
          << "placed at " << PointText(now.left, now.top) << ", before the close at "
          << PointText(placed[i].left, placed[i].top);
    }
    ASSERT_NO_FATAL_FAILURE(DragMain(-c.dx, -c.dy));
    ASSERT_TRUE(Step(
        "back", [&] { return SamePlaces(Places(h), start) && Shown(h, &differs); }, &differs));
    for (int i = 0; i < DockGroup::kSatellites; ++i) {
      EXPECT_TRUE(app->Satellites()->Dock().Satellite(i).docked) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(X11, SatellitesOnADesktop,
                         ::testing::Values(ztest::WindowManager::Absent,
                                           ztest::WindowManager::Openbox,
                                           ztest::WindowManager::Xfwm4,
                                           ztest::WindowManager::Metacity),
                         [](const ::testing::TestParamInfo<ztest::WindowManager>& info) {
                           return std::string(ztest::WindowManagerName(info.param));
                         });

// The same desktops on a 1024 × 600 screen, where the satellites' docked places reach past it.
class SatellitesOnASmallScreen : public SatellitesOnADesktop {
 protected:
  static constexpr int kSmallWidth = 1024;
  static constexpr int kSmallHeight = 600;
  SatellitesOnASmallScreen() {
    screenWidth = kSmallWidth;
    screenHeight = kSmallHeight;
  }
};

// Each satellite asked for (Ctrl+L, Ctrl+E) lies wholly on the work area and shows there; the
// windows shown before it stay on it too, and the keyboard stays with the main window.
TEST_P(SatellitesOnASmallScreen, EachSatelliteAskedForLiesWhollyOnTheWorkArea) {
  zwin::WindowSystem& x11 = harness->X11();
  ASSERT_NE(app->Satellites(), nullptr);
  SatelliteWindows& windows = *app->Satellites();
  app->SetDeferSatelliteShow(false);
  std::string differs;
  const auto onWorkArea = [&] {
    // The shown windows (the main window in the place of a hidden one).
    std::array<zwin::WindowHandle, 4> h = windows.Handles();
    zwin::ScreenRect work;
    ASSERT_TRUE(x11.MonitorWorkRect(x11.MonitorOfWindow(h[0]), &work));
    for (int i = 0; i < DockGroup::kSatellites; ++i) {
      const size_t at = static_cast<size_t>(i) + 1;
      if (!windows.Shown(i)) {
        h[at] = h[0];
        continue;
      }
      const zwin::ScreenRect r = RectOf(h[at]);
      EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right &&
                  r.bottom <= work.bottom)
          << i << " at " << PointText(r.left, r.top) << " to " << PointText(r.right, r.bottom);
    }
    ASSERT_TRUE(Step(
        "shown where the layer has them", [&] { return Shown(h, &differs); }, &differs));
  };
  const std::array<zwin::WindowHandle, 4> mainOnly{window->Hwnd(), window->Hwnd(), window->Hwnd(),
                                                   window->Hwnd()};
  ASSERT_TRUE(Step(
      "the main window shown", [&] { return Shown(mainOnly, &differs); }, &differs));
  ClickIn(window->Hwnd(), (RectOf(window->Hwnd()).right - RectOf(window->Hwnd()).left) / 2,
          kBareTop);
  const struct {
    const char* keys;
    int index;
    bool shown;
  } steps[] = {{"ctrl+l", DockGroup::kPlaylist, true},
               {"ctrl+e", DockGroup::kEqualizer, true},
               {"ctrl+l", DockGroup::kPlaylist, false},
               {"ctrl+l", DockGroup::kPlaylist, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.keys) + (s.shown ? " shows" : " hides"));
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(std::string("key ") + s.keys));
    ASSERT_TRUE(Step("the key", [&] { return windows.Shown(s.index) == s.shown; }));
    ASSERT_NO_FATAL_FAILURE(onWorkArea());
    EXPECT_EQ(x11.Focus(), window->Hwnd());
  }
}

INSTANTIATE_TEST_SUITE_P(X11, SatellitesOnASmallScreen,
                         ::testing::Values(ztest::WindowManager::Absent,
                                           ztest::WindowManager::Metacity),
                         [](const ::testing::TestParamInfo<ztest::WindowManager>& info) {
                           return std::string(ztest::WindowManagerName(info.param));
                         });

}  // namespace

}  // namespace satellites_x11_test
