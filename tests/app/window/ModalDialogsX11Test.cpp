// The application's modal dialogs over its satellites on the X server of DISPLAY (Xvfb in CI),
// with the built-in skin: while each dialog or message box shows, a click and a key that a user
// sends to the playlist, equalizer and lyrics windows change nothing (the selected row stays,
// no band moves, no menu opens, the keyboard stays with the dialog). Skips without a display or
// without the built skin.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/MessageBox.h"
#include "engine/Equalizer.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "lib/text/Utf.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "windows/EqWindow.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace modal_dialogs_x11_test {

namespace fs = std::filesystem;

namespace {

constexpr int kStartRounds = 24;
constexpr int kRealTimeoutMs = 5000;
constexpr int32_t kRows = 3;
constexpr int kTickMs = 50;
constexpr int kSettleTicks = 4;
constexpr int kGiveUpTicks = 200;

// One call a tick of real time while a dialog runs its nested loop.
struct Ticker : zwin::WindowHandler {
  std::function<void()> tick;
  void OnTimer(zwin::WindowHandle, uint64_t) override {
    if (tick) tick();
  }
};

class ModalDialogsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    const fs::path skin = ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
    if (!fs::exists(skin)) GTEST_SKIP() << "no built-in skin at " << skin;
    SetUiLanguage("en-US");
    data = std::make_unique<ztest::ScopedEnv>("LOCALAPPDATA", (dir / "data").string().c_str());
    // The dialogs' nested loops run on their own: time passes as it does for a user.
    x11 = std::make_unique<zwin::X11WindowSystem>(clock);
    ASSERT_TRUE(x11->Started()) << x11->LastError();
    clockScope = std::make_unique<zsys::ScopedClock>(clock);
    scope = std::make_unique<zwin::ScopedWindowSystem>(*x11);
    devices = std::make_unique<zaudio::ScopedDeviceEnumerator>(enumerator);
    player = std::make_unique<Player>();
    player->Engine()->consoleQuiet.store(true);
    SkinAppServices services;
    services.clock = &clock;
    services.dialogs = &kit;
    services.mediaOverlay = false;
    services.settingsPath = Utf8ToWide((dir / "settings.json").string());
    app = std::make_unique<SkinApp>(services);
    app->SetPlayer(player.get());
    app->SetSkinFolders(
        {Utf8ToWide((dir / "user").string()), Utf8ToWide(skin.parent_path().string())});
    app->SetSkinSessionPath(Utf8ToWide((dir / "skins.json").string()));
    AppSettings settings;
    settings.webServices.skinCatalog = "http://127.0.0.1:9/";  // nothing listens there
    app->SetSkinSettings(settings);
    ASSERT_TRUE(app->LoadSkin(app->ResolveSkinPath(u"kelvaro-ink-jade")));
    app->SkinState().skinId = u"kelvaro-ink-jade";
    app->BindActions();
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    window = std::make_unique<MainSkinWindow>(*x11, *app);
    app->SetMainWindow(window.get());
    app->AttachPanes(*x11, *window);
    window->SetFramePresented([this] { ++mainFrames; });
  }
  void TearDown() override {
    if (!x11) return;
    if (window && window->Hwnd()) {
      x11->Destroy(window->Hwnd());
      x11->PumpUntil([&] { return window->Hwnd() == 0; }, kRealTimeoutMs);
    }
    app->SetMainWindow(nullptr);
    app.reset();
    player->Shutdown(1000);
  }
  void WaitFor(const std::function<bool()>& done) {
    for (int round = 0; round < kStartRounds && !done(); ++round) {
      x11->Sync();
      x11->PumpUntil(done, kRealTimeoutMs);
    }
    ASSERT_TRUE(done());
    x11->Sync();
  }
  zwin::ScreenRect RectOf(zwin::WindowHandle w) {
    zwin::ScreenRect r;
    x11->GetRect(w, &r);
    return r;
  }
  static std::string At(int32_t x, int32_t y) {
    return "mousemove " + std::to_string(x) + " " + std::to_string(y);
  }

  ztest::TempDir dir;
  std::unique_ptr<ztest::ScopedEnv> data;
  zsys::SteadyClock clock;
  std::unique_ptr<zwin::X11WindowSystem> x11;
  std::unique_ptr<zsys::ScopedClock> clockScope;
  std::unique_ptr<zwin::ScopedWindowSystem> scope;
  zaudio::SimEndpointEnumerator enumerator;
  std::unique_ptr<zaudio::ScopedDeviceEnumerator> devices;
  std::unique_ptr<Player> player;
  KitDialogs kit{[this] { return window ? window->Hwnd() : 0; }};
  std::unique_ptr<SkinApp> app;
  std::unique_ptr<MainSkinWindow> window;
  int mainFrames = 0;
};

TEST_F(ModalDialogsX11, NoSatelliteTakesAClickOrAKeyWhileADialogShows) {
  std::vector<std::u16string> paths;
  for (int32_t i = 0; i < kRows; ++i) {
    const fs::path file = dir / ("track" + std::to_string(i) + ".mp3");
    std::ofstream(file, std::ios::binary)
        << tagtest::Id3Tag(tagtest::Frame("TIT2", tagtest::Latin1Text("Song " + std::to_string(i))))
        << tagtest::Mp3Audio(4);
    paths.push_back(Utf8ToWide(file.string()));
  }
  app->OpenFiles(paths);
  ASSERT_TRUE(window->Create()) << x11->LastError();
  app->OnMainWindowCreated(*x11);
  WaitFor([this] { return mainFrames > 0; });
  ASSERT_TRUE(app->ShowSatellites("playlist,eq,lyrics"));
  SatelliteWindows& satellites = *app->Satellites();
  PlaylistWindow& playlist = satellites.Playlist();
  EqWindow& eq = satellites.Equalizer();
  ASSERT_TRUE(playlist.Visible());
  ASSERT_TRUE(eq.Visible());
  ASSERT_TRUE(satellites.Shown(DockGroup::kLyrics));

  // The second row is selected with a click, as a user selects it.
  const RectMapFn map = [&](const SkinRoleVisual& v) { return playlist.MapRoleRect(v); };
  ListPaneState& pane = app->Panes()->View().Main();
  ListArea a;
  ASSERT_TRUE(pane.ListAreaOf(false, app->Skin()->runtime, map, kRows, &a));
  const zwin::ScreenRect list = RectOf(playlist.Hwnd());
  const auto rowPoint = [&](int32_t row) {
    return At(list.left + a.rows.left + 40,
              list.top + a.rows.top + row * a.rowHeight + a.rowHeight / 2);
  };
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(rowPoint(1) + " click 1"));
  WaitFor([&] { return app->Panes()->SelectedRows() == std::vector<int32_t>{1}; });

  // A point on a band slider of the equalizer window, away from its middle.
  zwin::Point band{-1, -1};
  const zwin::ScreenRect eqRect = RectOf(eq.Hwnd());
  for (int32_t y = 0; y < eqRect.bottom - eqRect.top && band.x < 0; y += 2) {
    for (int32_t x = 0; x < eqRect.right - eqRect.left && band.x < 0; x += 2) {
      if (eq.HitBand({x, y}) == 3) band = {x, y};
    }
  }
  ASSERT_GE(band.x, 0);
  const zwin::ScreenRect lyricsRect = RectOf(satellites.Window(DockGroup::kLyrics)->Hwnd());

  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"settings", [&] { app->HandleAppCommand(kCmdSettings); }},
      {"tag editor", [&] { app->HandleAppCommand(kCmdEditTags); }},
      {"properties", [&] { app->HandleAppCommand(kCmdTrackProperties); }},
      {"skin manager", [&] { app->HandleAppCommand(kCmdSkinManager); }},
      {"about", [&] { app->HandleAppCommand(kCmdAbout); }},
      {"device report", [&] { app->HandleAppCommand(kCmdAudioDeviceInfo); }},
      {"message box", [&] { kit.ShowMessage(u"A notice", u"Zelvo", MessageBoxIcon::Information); }},
  };
  x11->RegisterClass({"ticker", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ticker = std::make_shared<Ticker>();
    zwin::WindowParams params;
    params.className = "ticker";
    params.rect = {0, 0, 1, 1};
    const zwin::WindowHandle driver = x11->Create(params, ticker);
    DialogWindow* dialog = nullptr;
    zwin::WindowHandle focus = 0;
    std::vector<std::string> steps = {
        // The playlist: a click on another row, a right click (its menu), then Ctrl+A.
        rowPoint(2) + " click 1",
        rowPoint(0) + " click 3",
        "windowfocus " + std::to_string(x11->NativeId(playlist.Hwnd())) + " key ctrl+a",
        // The equalizer: a band dragged to the top, a key.
        At(eqRect.left + band.x, eqRect.top + band.y) + " mousedown 1 mousemove_relative 0 -60 " +
            "mouseup 1",
        "windowfocus " + std::to_string(x11->NativeId(eq.Hwnd())) + " key Down",
        // The lyrics: a click and a wheel turn, a key.
        At((lyricsRect.left + lyricsRect.right) / 2, (lyricsRect.top + lyricsRect.bottom) / 2) +
            " click 1 click 5",
        "windowfocus " +
            std::to_string(x11->NativeId(satellites.Window(DockGroup::kLyrics)->Hwnd())) +
            " key Right",
    };
    size_t step = 0;
    int ticks = 0;
    bool sent = true;
    // The dialog stays the one on top with the keyboard all along (a menu would take it).
    bool kept = true;
    ticker->tick = [&] {
      ++ticks;
      if (!dialog) {
        if (!DialogWindow::Active() || ticks < kSettleTicks) return;
        dialog = DialogWindow::Active();
        focus = x11->Focus();
        ticks = 0;
        return;
      }
      kept = kept && DialogWindow::Active() == dialog && x11->Focus() == focus;
      if (step < steps.size()) {
        if (ticks % 2 == 0) sent = ztest::X11WindowHarness::Xdotool(steps[step++]) && sent;
        return;
      }
      if (ticks >= 2 * static_cast<int>(steps.size()) + kSettleTicks || ticks > kGiveUpTicks) {
        for (DialogWindow* d = DialogWindow::Active(); d; d = d->Outer()) d->End(kDialogCancel);
      }
    };
    x11->SetTimer(driver, 1, kTickMs);
    c.open();
    x11->Destroy(driver);
    EXPECT_NE(dialog, nullptr);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(kept);
    EXPECT_EQ(step, steps.size());
    EXPECT_EQ(app->Panes()->SelectedRows(), std::vector<int32_t>{1});
    EXPECT_EQ(app->Panes()->TrackListRowCount(), kRows);
    EXPECT_FLOAT_EQ(player->Engine()->equalizer.BandGain(2), 0.0f);
    EXPECT_EQ(eq.DragBand(), -1);
  }
}

}  // namespace

}  // namespace modal_dialogs_x11_test
