// The menus of the skinned front end on the X server of DISPLAY (Xvfb in CI), driven by xdotool
// as a user would: a right click on the main window opens the main menu in the built-in skin's
// menu colours, the open menu window read with `xwd -id` equals its off-screen render at most 2
// per channel, the arrow keys and Enter run an item and a click on an item runs it; the
// program itself closes through its menu. Skips without a display or without the built skin.

#include "app/window/SkinAppMenus.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "dialogs/DialogAppearanceWatch.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "lib/text/Utf.h"
#include "platform/window/VirtualKeys.h"
#include "support/ConsoleRun.h"
#include "support/FakePortal.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateSessionBus.h"
#include "support/SimAudioHarness.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"
#include "windows/DialogTheme.h"
#include "windows/MainSkinWindow.h"
#include "windows/MenuMainWindow.h"
#include "windows/MenuPaint.h"

namespace {

constexpr int kMaxChannelDiff = 2;
constexpr int kRounds = 24;
constexpr int kWaitMs = 5000;
constexpr int kHeldPortalWaitMs =
    20000;  // an upper bound for a loaded machine; waits end on events

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// A 32-bit ZPixmap xwd dump as BGR(A) rows; false for anything else.
bool ReadXwd(const std::filesystem::path& file, std::vector<uint8_t>* bgra, int32_t* w,
             int32_t* h) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  constexpr size_t kHeaderFields = 25;
  constexpr uint32_t kZPixmap = 2;
  if (b.size() < kHeaderFields * 4) return false;
  const uint32_t headerSize = Be32(b, 0);
  *w = static_cast<int32_t>(Be32(b, 16));
  *h = static_cast<int32_t>(Be32(b, 20));
  const uint32_t bytesPerLine = Be32(b, 48);
  if (Be32(b, 8) != kZPixmap || Be32(b, 44) != 32 || Be32(b, 28) != 0) return false;
  const size_t pixels = headerSize + size_t{Be32(b, 76)} * 12;
  if (b.size() < pixels + size_t{bytesPerLine} * static_cast<size_t>(*h)) return false;
  bgra->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4, 255);
  for (int32_t y = 0; y < *h; ++y) {
    for (int32_t x = 0; x < *w; ++x) {
      const size_t s = pixels + size_t{bytesPerLine} * static_cast<size_t>(y) + size_t(x) * 4;
      const size_t d = (static_cast<size_t>(y) * static_cast<size_t>(*w) + size_t(x)) * 4;
      for (size_t c = 0; c < 3; ++c) (*bgra)[d + c] = b[s + c];
    }
  }
  return true;
}

class SkinAppMenusX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    if (!std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade")) {
      GTEST_SKIP() << "no built-in skin beside the tests";
    }
    harness_ = std::make_unique<ztest::X11WindowHarness>();
    scope_ = std::make_unique<zwin::ScopedWindowSystem>(harness_->X11());
    app_ = std::make_unique<SkinApp>();
    ASSERT_TRUE(app_->LoadSkin({}, nullptr));
    window_ = std::make_unique<MainSkinWindow>(harness_->X11(), *app_);
    app_->SetMainWindow(window_.get());
    app_->BindActions();
    ASSERT_TRUE(window_->Create());
    app_->StartMenus(harness_->X11());
    ASSERT_NE(app_->Menus(), nullptr);
    app_->Menus()->commandRouted = [this](uint32_t command) { routed_.push_back(command); };
    // The window maps with its first frame, which the renderer may take a while to make: a click
    // before it would go to the screen's root.
    const uint64_t id = harness_->X11().NativeId(window_->Hwnd());
    const auto mapped = [id] {
      ztest::ShownPlace place;
      return ztest::ReadShownPlace(id, &place) && place.viewable;
    };
    for (int round = 0; round < kRounds && !mapped(); ++round) harness_->RunUntil(mapped);
    ASSERT_TRUE(mapped()) << "the main window never mapped";
    harness_->Settle();
  }
  void TearDown() override {
    window_.reset();
    app_.reset();
    scope_.reset();
    harness_.reset();
  }

  // A right click in the middle of the main window; the menu runs inside the pumping that
  // follows, and onFirstPaint runs once its first level has been shown.
  void RightClickAndRun(const std::function<void()>& onFirstPaint,
                        std::function<bool()> done = nullptr) {
    if (!done) done = [this] { return !routed_.empty(); };
    zwin::ScreenRect r;
    ASSERT_TRUE(harness_->X11().GetRect(window_->Hwnd(), &r));
    const int32_t x = (r.left + r.right) / 2;
    const int32_t y = (r.top + r.bottom) / 2;
    PopupMenuPresenter& presenter = app_->Menus()->Presenter();
    bool painted = false;
    presenter.onLevelPainted = [&](size_t level) {
      if (level != 0 || painted) return;
      painted = true;
      harness_->Settle();
      onFirstPaint();
    };
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + std::to_string(x) + " " +
                                                 std::to_string(y) + " click 3"));
    for (int round = 0; round < kRounds && !(painted && done()); ++round) {
      harness_->RunUntil([&] { return painted && done(); });
    }
    presenter.onLevelPainted = nullptr;
    EXPECT_TRUE(painted) << "the menu never showed";
  }

  std::unique_ptr<ztest::X11WindowHarness> harness_;
  std::unique_ptr<zwin::ScopedWindowSystem> scope_;
  std::unique_ptr<SkinApp> app_;
  std::unique_ptr<MainSkinWindow> window_;
  std::vector<uint32_t> routed_;
};

TEST_F(SkinAppMenusX11, RightClickShowsTheRenderedMenuAndTheKeysRunTheFourthItem) {
  PopupMenuPresenter& presenter = app_->Menus()->Presenter();
  // The built-in skin's own menu colours are in use, not the plain palette.
  EXPECT_NE(presenter.Look().colors.background, PlainMenuColors(false).background);
  EXPECT_NE(presenter.Look().colors.background, PlainMenuColors(true).background);
  RightClickAndRun([&] {
    ASSERT_EQ(presenter.OpenWindows().size(), 1u);
    MenuImage expected;
    ASSERT_TRUE(presenter.RenderOpenLevel(0, &expected));
    ztest::TempDir dir;
    const std::filesystem::path dump = dir / "menu.xwd";
    std::string out;
    ASSERT_EQ(
        ztest::RunCommand("xwd -silent -id " +
                              std::to_string(harness_->X11().NativeId(presenter.OpenWindows()[0])) +
                              " -out " + ztest::Quoted(dump),
                          out),
        0)
        << out;
    std::vector<uint8_t> shown;
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(ReadXwd(dump, &shown, &w, &h));
    ASSERT_EQ(w, expected.width);
    ASSERT_EQ(h, expected.height);
    int worst = 0;
    for (size_t i = 0; i < shown.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(int{shown[i + c]} - int{expected.pixels[i + c]}));
      }
    }
    EXPECT_LE(worst, kMaxChannelDiff);
    // No item is hot when a menu opens under the pointer: the first Down makes the first hot.
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("key Down Down Down Down Return"));
  });
  // Open files, open folder, open URL, play CD (the first three open dialogs of their own).
  EXPECT_EQ(routed_, std::vector<uint32_t>{kCmdPlayCd});
  EXPECT_TRUE(presenter.OpenWindows().empty());
}

// Escape closes a submenu and the parent level keeps the keyboard: Right opens the submenu again
// and Enter takes its first item. Each key goes out once the menu has taken the one before; a
// menu that no longer hears the keyboard is closed with a click, so the test ends.
TEST_F(SkinAppMenusX11, AfterEscapeClosesASubmenuTheParentLevelKeepsTheKeyboard) {
  PopupMenuPresenter& presenter = app_->Menus()->Presenter();
  const std::vector<zwin::MenuItem>* top = nullptr;
  uint32_t chosen = 0;
  bool ended = false;
  presenter.onLevelsChanged = [&](const MenuTracker& t, const std::vector<zwin::WindowHandle>&) {
    if (!top) top = t.Levels()[0].items;
    if (t.Done()) {
      chosen = t.Result();
      ended = true;
    }
  };
  uint32_t firstOfSubmenu = 0;
  std::vector<bool> steps;  // each key's level count reached
  RightClickAndRun(
      [&] {
        // Down to the first item with a submenu.
        ASSERT_NE(top, nullptr);
        std::string down = "key";
        for (const zwin::MenuItem& item : *top) {
          if (item.separator || item.disabled) continue;
          down += " Down";
          if (item.submenu.empty()) continue;
          const auto first =
              std::find_if(item.submenu.begin(), item.submenu.end(),
                           [](const zwin::MenuItem& i) { return !i.separator && !i.disabled; });
          ASSERT_NE(first, item.submenu.end());
          firstOfSubmenu = first->id;
          break;
        }
        ASSERT_NE(firstOfSubmenu, 0u);
        const struct {
          std::string keys;
          size_t levels;
        } kSteps[] = {{down + " Right", 2}, {"key Escape", 1}, {"key Right", 2}};
        for (const auto& step : kSteps) {
          ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(step.keys));
          steps.push_back(
              harness_->RunUntil([&] { return presenter.OpenWindows().size() == step.levels; }));
          if (!steps.back()) break;
        }
        ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(steps.back() ? "key Return"
                                                                  : "mousemove 2 2 click 1"));
      },
      [&] { return ended; });
  presenter.onLevelsChanged = nullptr;
  EXPECT_EQ(steps, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(chosen, firstOfSubmenu);
}

TEST_F(SkinAppMenusX11, AClickOnAnItemRunsItsCommand) {
  PopupMenuPresenter& presenter = app_->Menus()->Presenter();
  RightClickAndRun([&] {
    zwin::ScreenRect item;
    // "Play CD" (the items above it and "Add tracks" open choosers of their own).
    ASSERT_TRUE(presenter.OpenItemRect(0, 3, &item));
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool(
        "mousemove " + std::to_string((item.left + item.right) / 2) + " " +
        std::to_string((item.top + item.bottom) / 2) + " click 1"));
  });
  EXPECT_EQ(routed_, std::vector<uint32_t>{kCmdPlayCd});
}

TEST_F(SkinAppMenusX11, APressOutsideClosesTheMenuAndTheMainWindowKeepsTheKeyboard) {
  PopupMenuPresenter& presenter = app_->Menus()->Presenter();
  bool opened = false;
  RightClickAndRun(
      [&] {
        opened = true;
        // The screen's corner, far from the main window and the menu.
        ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove 2 2 click 1"));
      },
      [&] { return opened && presenter.OpenWindows().empty(); });
  EXPECT_TRUE(presenter.OpenWindows().empty());
  EXPECT_TRUE(routed_.empty());
  EXPECT_EQ(harness_->X11().Focus(), window_->Hwnd());
  std::string out;
  ASSERT_EQ(ztest::RunCommand("xdotool getwindowfocus", out), 0) << out;
  EXPECT_EQ(std::stoull(out), harness_->X11().NativeId(window_->Hwnd()));
}

TEST(SkinAppMenusProgram, TheProgramClosesThroughItsMainMenu) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "DISPLAY is not set";
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no program at " << program;
  ztest::TempDir dir;
  // Right click on the window's middle, End picks the last item ("exit"), Enter runs it. The
  // runtime folder is the test's own, so no other instance on the machine takes the files over;
  // the windows are the program's own, whatever else on the display bears their names.
  const std::filesystem::path script = dir / "close-through-menu.sh";
  std::ofstream(script)
      << "LOCALAPPDATA=" << ztest::Quoted(dir.Path())
      << " XDG_RUNTIME_DIR=" << ztest::Quoted(dir.Path()) << " " << ztest::Quoted(program)
      << " >/dev/null 2>&1 &\n"
      << "pid=$!\n"
         "wid=$(xdotool search --sync --all --onlyvisible --pid $pid"
         " --name '^Zelvo Music Suite$' | head -n 1)\n"
         "xdotool mousemove --window \"$wid\" 200 100\n"
         "xdotool click 3\n"
         "xdotool search --sync --all --onlyvisible --pid $pid --name '^Zelvo menu$' >/dev/null\n"
         "xdotool key End Return\n"
         "wait $pid\n";
  std::string out;
  EXPECT_EQ(ztest::RunCommand("timeout 60 sh " + ztest::Quoted(script), out), 0) << out;
}

// The main window on the simulator with its menus started, on the test's own session bus beside a
// fake tray watcher.
class SkinAppMenusTray : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.Started()) << bus.Why();
    watcher.emplace();
    window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return false; });
    app.SetMainWindow(&window);
    ASSERT_TRUE(window.Create());
    app.StartMenus(sim);
    // The tray's connection is made off the UI thread and the watcher answers through the loop.
    ASSERT_TRUE(sim.PumpUntil([&] { return app.Menus()->Tray().Shown(); }, kWaitMs));
  }

  // The watcher's name is free on it whatever tray the desktop runs.
  ztest::PrivateSessionBus bus;
  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  zwin::ScopedWindowSystem scope{sim};
  std::optional<ztest::FakeStatusNotifierWatcher> watcher;  // needs the bus: made in SetUp
  SkinApp app;
  MainSkinWindow window{sim, app};
};

// On the private session bus with a fake watcher: the icon registers at start, a click on it
// restores the minimised main window, and its menu opens in the same presenter, where Enter
// takes the default item ("show") through the command routing.
TEST_F(SkinAppMenusTray, TheIconRestoresTheWindowAndItsMenuRunsThroughTheRouting) {
  SkinAppMenus& menus = *app.Menus();
  ASSERT_TRUE(menus.Tray().Shown());
  const std::string service = menus.Tray().ServiceName();
  EXPECT_EQ(watcher->Registered(), service);

  const zwin::WindowHandle main = window.Hwnd();
  sim.Show(main, zwin::ShowCommand::Minimize);
  watcher->Activate(service);
  EXPECT_TRUE(sim.PumpUntil([&] { return !sim.IsMinimized(main); }, kWaitMs));

  sim.Show(main, zwin::ShowCommand::Hide);
  size_t shownItems = 0;
  menus.Presenter().onLevelsChanged = [&](const MenuTracker& t, const auto& windows) {
    if (windows.empty() || shownItems != 0) return;
    shownItems = t.Levels()[0].items->size();
    sim.InjectKey(zwin::kVkReturn, true);
    sim.InjectKey(zwin::kVkReturn, false);
  };
  std::vector<uint32_t> routed;
  menus.commandRouted = [&](uint32_t command) { routed.push_back(command); };
  watcher->ContextMenu(service, 500, 500);
  EXPECT_TRUE(sim.PumpUntil([&] { return !routed.empty(); }, kWaitMs));
  EXPECT_EQ(shownItems, BuildTrayMenu().items.size());
  EXPECT_EQ(routed, std::vector<uint32_t>{kCmdTrayShow});
  EXPECT_TRUE(sim.IsVisible(main));
}

// A desktop portal that holds its answer (as one the bus is still starting does): the plain main
// menu opens at once in the light look and asks the portal nothing; once the portal answers, the
// next menu takes the dark look.
TEST_F(SkinAppMenusTray, APlainMenuOpensWhileThePortalHoldsItsAnswer) {
  const ztest::ScopedEnv theme("GTK_THEME", "Adwaita");
  ForgetDesktopAppearance();
  ztest::FakePortal portal(1, 0, /*holdAnswers=*/true);
  const DialogAppearanceWatch watch(sim);
  ASSERT_TRUE(portal.WaitForReads(2, kHeldPortalWaitMs));
  PopupMenuPresenter& presenter = app.Menus()->Presenter();
  int painted = 0;
  presenter.onLevelPainted = [&](size_t) {
    ++painted;
    sim.InjectKey(zwin::kVkEscape, true);
  };
  app.ShowMainMenu({100, 100});
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(presenter.Look().colors.background, PlainMenuColors(false).background);
  EXPECT_EQ(portal.Reads(), 2);  // the watch's own two reads

  portal.Release();
  pollfd p{watch.Fd(), POLLIN, 0};
  while (!IsSystemDarkMode() && poll(&p, 1, kHeldPortalWaitMs) > 0) sim.PumpOnce();
  app.ShowMainMenu({100, 100});
  EXPECT_EQ(painted, 2);
  EXPECT_EQ(presenter.Look().colors.background, PlainMenuColors(true).background);
  presenter.onLevelPainted = nullptr;
  ForgetDesktopAppearance();
}

// A close request that reaches the hidden owner window (a tool that took the first window of the
// process for the main one) leaves it, the tray icon and the menus in place.
TEST_F(SkinAppMenusTray, ACloseRequestToTheHiddenOwnerWindowLeavesItAndTheTray) {
  SkinAppMenus& menus = *app.Menus();
  const zwin::WindowHandle owner = menus.OwnerWindow();
  ASSERT_NE(owner, 0u);
  ASSERT_TRUE(menus.Tray().Shown());

  sim.InjectCloseRequest(owner);
  EXPECT_FALSE(sim.PumpOnce());
  EXPECT_FALSE(sim.PumpOnce());  // a destroy the request asked for would be done by now
  EXPECT_TRUE(sim.IsWindow(owner));
  EXPECT_EQ(menus.OwnerWindow(), owner);
  EXPECT_TRUE(menus.Tray().Shown());
  EXPECT_TRUE(sim.IsWindow(window.Hwnd()));
}

// A skin that does not load leaves the built-in one in use with its message, and the menus keep
// working in the built-in skin's menu colours.
TEST(SkinAppMenusSkins, ABrokenSkinFallsBackAndTheMenusKeepWorking) {
  if (!std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade")) {
    GTEST_SKIP() << "no built-in skin beside the tests";
  }
  ztest::TempDir dir;
  const std::filesystem::path broken = dir / "broken";
  std::filesystem::create_directories(broken);
  std::ofstream(broken / "skin.json")
      << R"({ "format": "zelvo-skin/1", "roles": [{"id": "main"}] })";
  std::ofstream(broken / "theme.css") << "";
  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  zwin::ScopedWindowSystem scope(sim);
  SkinApp app;
  std::u16string failure;
  EXPECT_FALSE(app.LoadSkin(Utf8ToWide(broken.string()), &failure));
  EXPECT_NE(failure.find(Utf8ToWide(broken.string())), std::u16string::npos);
  MainSkinWindow window(sim, app);
  window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return false; });
  app.SetMainWindow(&window);
  ASSERT_TRUE(window.Create());
  app.StartMenus(sim);
  PopupMenuPresenter& presenter = app.Menus()->Presenter();
  bool painted = false;
  presenter.onLevelPainted = [&](size_t) {
    painted = true;
    sim.InjectKey(zwin::kVkEscape, true);
  };
  app.ShowMainMenu({100, 100});
  EXPECT_TRUE(painted);
  uint32_t panel = 0;
  ASSERT_TRUE(app.Skin()->package.RootColor("menu-bg", &panel));
  EXPECT_EQ(presenter.Look().colors.background, panel);
}

// The Skin submenu names each skin by the title of its manifest (by its id when it has none),
// checks the one in use, and its items still switch by id.
TEST(SkinAppMenusSkins, TheSkinSubmenuListsTitlesAndSwitchesById) {
  const std::filesystem::path shipped = ztest::ConsoleProgram("skins");
  if (!std::filesystem::exists(shipped / "kelvaro-ink-jade")) {
    GTEST_SKIP() << "no built-in skin beside the tests";
  }
  ztest::TempDir dir;
  const std::filesystem::path user = dir / "user";
  for (const char* title : {"Plain Paper", ""}) {
    const std::string id = *title ? "plain" : "untitled";
    const std::string titleKey = *title ? std::string(", \"title\": \"") + title + "\"" : "";
    ztest::WriteFile(user / id / "skin.json",
                     "{ \"format\": \"zelvo-skin/1\", \"id\": \"" + id + "\"" + titleKey +
                         ", \"roles\": [{ \"id\": \"main.window\", \"kind\": \"window\" }] }");
    ztest::WriteFile(user / id / "theme.css",
                     "[data-role=\"main.window\"] { width: 500px; height: 200px; }");
  }
  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  zwin::ScopedWindowSystem scope(sim);
  SkinApp app;
  app.SetSkinFolders({Utf8ToWide(user.string()), Utf8ToWide(shipped.string())});
  app.SetSkinSessionPath(Utf8ToWide((dir / "session.json").string()));
  ASSERT_TRUE(app.LoadSkin(app.ResolveSkinPath(u"kelvaro-ink-jade")));
  app.SkinState().skinId = u"kelvaro-ink-jade";
  MainSkinWindow window(sim, app);
  window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return false; });
  app.SetMainWindow(&window);
  ASSERT_TRUE(window.Create());
  app.StartMenus(sim);
  MainMenuInput in = app.Menus()->SnapshotMainMenu();
  EXPECT_EQ(in.skins,
            (std::vector<std::u16string>{u"Kelvaro Ink Jade", u"Plain Paper", u"untitled"}));
  EXPECT_EQ(in.chosenSkin, 0);
  app.RunMainCommand(kCmdSkinRange.first + 1);
  EXPECT_EQ(app.SkinState().skinId, u"plain");
  in = app.Menus()->SnapshotMainMenu();
  EXPECT_EQ(in.chosenSkin, 1);
  app.SetMainWindow(nullptr);
}

// The audio output menu reads the Player and its channel items switch it; the skin's audio
// button shows the same menu alone.
TEST(SkinAppMenusAudio, TheChannelItemsSwitchThePlayerAndTheMenuShowsIt) {
  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  zwin::ScopedWindowSystem scope(sim);
  Player player;
  SkinApp app;
  app.SetPlayer(&player);
  MainSkinWindow window(sim, app);
  window.SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return false; });
  app.SetMainWindow(&window);
  ASSERT_TRUE(window.Create());
  app.BindActions();
  app.StartMenus(sim);
  // The first level of the menu show() opens, dismissed once it shows.
  const auto shownBy = [&](const std::function<void()>& show) {
    PopupMenuPresenter& popup = app.Menus()->Presenter();
    zwin::Menu shown;
    popup.onLevelsChanged = [&](const MenuTracker& t, const auto& windows) {
      if (windows.empty() || !shown.items.empty()) return;
      shown.items = *t.Levels()[0].items;
      sim.InjectKey(zwin::kVkEscape, true);
    };
    show();
    popup.onLevelsChanged = nullptr;
    return shown;
  };
  struct Case {
    uint32_t command;
    int mode;
  };
  for (const Case c :
       {Case{kCmdChannelFirst + 3, 3}, Case{kCmdChannelFirst + 1, 1}, Case{kCmdChannelFirst, 0}}) {
    app.RunMainCommand(c.command);
    EXPECT_EQ(player.Engine()->channelMode.load(), c.mode);
    // The main menu and the audio menu alone show the mode checked.
    const zwin::Menu menu = shownBy([&] { app.ShowMainMenu({100, 100}); });
    const zwin::MenuItem* item = menu.Find(c.command);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->checked) << c.command;
    const zwin::Menu audio = shownBy([&] {
      ActionContext context;
      context.action = "menu.audio";
      app.DispatchAction(context);
    });
    EXPECT_EQ(audio.Find(kCmdSettings), nullptr);  // not the main menu
    item = audio.Find(c.command);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->checked) << c.command;
  }
}

// The audio menu lists the output devices and a device item moves the Player's output there.
TEST(SkinAppMenusAudio, TheDeviceItemsListTheDevicesAndSwitchThePlayer) {
  ztest::SimAudioHarness audio;
  zaudio::SimEndpointConfig first;
  first.id = u"{sim}.speakers";
  first.name = u"Desk Speakers";
  audio.AddEndpoint(first);
  zaudio::SimEndpointConfig second;
  second.id = u"{sim}.dac";
  second.name = u"USB 解码器";
  audio.AddEndpoint(second);
  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  zwin::ScopedWindowSystem scope(sim);
  Player player;
  SkinApp app;
  app.SetPlayer(&player);
  app.StartMenus(sim);
  const MainMenuInput in = app.Menus()->SnapshotMainMenu();
  std::vector<std::u16string> names;
  size_t dac = in.audio.devices.size();
  for (size_t i = 0; i < in.audio.devices.size(); ++i) {
    names.push_back(in.audio.devices[i].name);
    if (in.audio.devices[i].id == "{sim}.dac") dac = i;
  }
  ASSERT_LT(dac, in.audio.devices.size());
  EXPECT_NE(std::find(names.begin(), names.end(), u"Desk Speakers"), names.end());
  app.RunMainCommand(kCmdKsDeviceRange.first + static_cast<uint32_t>(dac));
  EXPECT_EQ(player.Engine()->output.DeviceId(), u"{sim}.dac");
  // Past the listed devices: the switch fails and the Player keeps its device.
  app.RunMainCommand(kCmdKsDeviceRange.first + static_cast<uint32_t>(in.audio.devices.size()));
  EXPECT_EQ(player.Engine()->output.DeviceId(), u"{sim}.dac");
}

}  // namespace
