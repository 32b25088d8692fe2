// The settings' folder chooser (the real zelvo-chooser, another process) over the real X11
// windows, without a window manager (the server of DISPLAY, Xvfb in CI) and under openbox and
// xfwm4 (on a private Xvfb the test starts): the order XQueryTree reads stays chooser over
// settings over main window after the chooser opens, after a click in it, after another
// program raises the main window and after a click on the blocked main window, and settings
// over main once it closed, with the keyboard back on settings. While the chooser runs,
// settings takes no click or key (a second "Add folder" opens nothing) and still paints; Cancel
// after the chooser closed closes settings at once. Each step waits for the program's answer
// (bounded polls of the server on the loop's timer), never for a fixed time; each key goes once
// the window meant to take it holds the keyboard. The chooser opens whole on the screen even
// beside a settings dialog in the screen's corner, on the home folder at first and then on the
// folder used last, takes a typed folder with Return, shows GTK's own texts in the program's
// language and leaves its stderr in the runtime log. Skips without a display or without the
// built skin.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/intake/SingleInstance.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/DialogPageList.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SettingsPages.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "support/ConsoleRun.h"
#include "support/KeyboardUser.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"
#include "support/XDamageListener.h"
#include "windows/MainSkinWindow.h"

namespace settings_chooser_x11_test {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kStepTimer = 1;
constexpr uint32_t kStepMs = 20;
// Bounds against a hang only: each step ends as soon as what it waits for is there.
constexpr int kChooserTicks = 1500;  // GTK starts in the child (30 s)
constexpr int kTicks = 500;          // anything else (10 s)
constexpr int kSettleTicks = 5;
// A Return the chooser did not answer within this bound (GTK took it to close its completion
// list) goes again while the field still holds the typed folder.
constexpr int kRetryTicks = 150;
constexpr int kGap = 20;

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

// The real chooser child, counted: how many were asked for and how many came back.
class CountingChooser final : public ChooserService {
 public:
  bool Choose(zwin::WindowHandle owner, const ChooserRequest& request,
              std::vector<std::u16string>* paths) override {
    ++asked;
    const bool chosen = real.Choose(owner, request, paths);
    last = *paths;
    ++answered;
    return chosen;
  }
  ChildChooserService real;
  int asked = 0;
  int answered = 0;
  std::vector<std::u16string> last;  // what the last one answered
};

// Steps run one after another on a timer of the loop, inside whatever modal loop runs: each
// is called every tick until it returns true; one that is not done within its ticks fails
// with its name and the next one runs.
class Steps final : public zwin::WindowHandler {
 public:
  explicit Steps(zwin::WindowSystem& system) : system_(system) {
    system_.RegisterClass({"settings-chooser-steps", false});
    zwin::WindowParams params;
    params.className = "settings-chooser-steps";
    params.rect = {0, 0, 1, 1};
    driver_ = system_.Create(params, std::shared_ptr<zwin::WindowHandler>(this, [](auto*) {}));
    system_.SetTimer(driver_, kStepTimer, kStepMs);
  }
  ~Steps() override { system_.Destroy(driver_); }
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;

  void Then(std::string name, std::function<bool()> step, int ticks = kTicks) {
    steps_.push_back({std::move(name), std::move(step), ticks});
  }
  bool Done() const { return next_ == steps_.size(); }

  void OnTimer(zwin::WindowHandle, uint64_t) override {
    if (Done() || running_) return;
    running_ = true;  // a step's click may run a nested loop (the chooser's wait)
    Step& s = steps_[next_];
    if (s.run()) {
      ++next_;
    } else if (--s.ticks <= 0) {
      ADD_FAILURE() << "not done in time: " << s.name;
      ++next_;
    }
    running_ = false;
  }

 private:
  struct Step {
    std::string name;
    std::function<bool()> run;
    int ticks;
  };
  zwin::WindowSystem& system_;
  zwin::WindowHandle driver_ = 0;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool running_ = false;
};

std::string Hex(uint64_t xid) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(xid));
  return text;
}

std::string At(int32_t x, int32_t y) { return std::to_string(x) + " " + std::to_string(y); }

bool Xdotool(const std::string& args) { return ztest::X11WindowHarness::Xdotool(args); }

// A window's place on the screen as xdotool reads it (its client area); empty when unknown.
zwin::ScreenRect Geometry(uint64_t xid) {
  const std::string geometry = ztest::Shell("xdotool getwindowgeometry --shell " + Hex(xid));
  const auto value = [&](const std::string& key) {
    const size_t at = geometry.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 1);
  };
  const int x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
  if (w <= 0 || h <= 0) return {};
  return {x, y, x + w, y + h};
}

struct Case {
  const char* name;
  ztest::WindowManager windowManager;
};

class SettingsChooserX11 : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ztest::HaveTool("xdotool"));
    ASSERT_TRUE(ztest::HaveTool("Xvfb"));
    if (!fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      GTEST_SKIP() << "the built-in skin is not built";
    if (GetParam().windowManager != ztest::WindowManager::Absent) {
      ASSERT_TRUE(ztest::HaveTool(ztest::WindowManagerName(GetParam().windowManager)));
      server_ = std::make_unique<ztest::PrivateXServer>(GetParam().windowManager);
      ASSERT_TRUE(server_->Ok()) << server_->Error();
    } else {
      std::string why;
      if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
      if (ztest::WindowManagerRuns()) GTEST_SKIP() << "a window manager runs on DISPLAY";
    }
    std::string why;
    ASSERT_TRUE(zwin::X11WindowSystem::Available(&why)) << why;
    SetUiLanguage("en-US");
    keyboard_ = std::make_unique<ztest::KeyboardUser>();
    ASSERT_TRUE(keyboard_->Ok()) << "no XTEST";
    x11_ = std::make_unique<zwin::X11WindowSystem>(clock_);
    ASSERT_TRUE(x11_->Started()) << x11_->LastError();
    clockScope_ = std::make_unique<zsys::ScopedClock>(clock_);
    scope_ = std::make_unique<zwin::ScopedWindowSystem>(*x11_);
    ChooserService::SetInstance(&chooser_);
    services_.clock = &clock_;
    services_.dialogs = &dialogs_;
    services_.mediaOverlay = false;
    services_.exitProcess = [](int) {};
    app_ = std::make_unique<SkinApp>(services_);
    window_ = std::make_unique<MainSkinWindow>(*x11_, *app_);
    int exitCode = 0;
    ASSERT_TRUE(StartSkinApplication(*x11_, *app_, {}, *window_, &exitCode));
    app_->StartSession(nullptr, {});
    // The main window at the screen's corner, where settings (moved beside it) leaves it bare.
    zwin::ScreenRect r;
    ASSERT_TRUE(x11_->GetRect(window_->Hwnd(), &r));
    x11_->SetRect(window_->Hwnd(), {0, 0, r.right - r.left, r.bottom - r.top});
    ASSERT_TRUE(x11_->PumpUntil([&] { return !ztest::TopLevelOrder({Main()}).empty(); }, 10000));
  }
  void TearDown() override {
    ChooserService::SetInstance(nullptr);
    if (window_ && window_->Hwnd()) {
      x11_->Destroy(window_->Hwnd());
      x11_->PumpUntil([&] { return window_->Hwnd() == 0; }, 5000);
    }
    window_.reset();
    app_.reset();
    scope_.reset();
    clockScope_.reset();
    x11_.reset();
    keyboard_.reset();
  }

  uint64_t Main() const { return x11_->NativeId(window_->Hwnd()); }
  uint64_t Settings() const {
    SettingsDialog* d = SettingsDialog::Open();
    return d ? x11_->NativeId(d->Window()) : 0;
  }
  // Where a window is on the screen (as the server has it), or an empty rectangle.
  zwin::ScreenRect Frame(zwin::WindowHandle w) const {
    zwin::ScreenRect r;
    if (!x11_->GetRect(w, &r)) return {};
    return r;
  }
  zwin::Point ControlCentre(SettingsDialog& d, int32_t id) const {
    const zwin::ScreenRect w = Frame(d.Window());
    const DialogRect r = d.WindowRectOf(*d.Find(id));
    return {w.left + r.x + r.w / 2, w.top + r.y + r.h / 2};
  }
  bool ClickAt(zwin::Point p) { return Xdotool("mousemove " + At(p.x, p.y) + " click 1"); }
  // Settings holds the server's keyboard and the program's focus.
  bool SettingsHasTheKeyboard() {
    SettingsDialog* d = SettingsDialog::Open();
    return d && keyboard_->HoldsKeyboard(Settings()) && x11_->Focus() == d->Window();
  }
  // The order wanted, bottom up, read from the server.
  bool OrderIs(const std::vector<uint64_t>& bottomUp) {
    x11_->Sync();
    return ztest::TopLevelOrder(bottomUp) == bottomUp;
  }

  std::unique_ptr<ztest::PrivateXServer> server_;
  ztest::TempDir dir_;
  ztest::ScopedEnv data_{"LOCALAPPDATA", (dir_ / "data").string().c_str()};
  ztest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_ / "run").string().c_str()};
  ztest::ScopedEnv showField_{ztest::kChooserShowFieldVariable, "1"};
  zsys::SteadyClock clock_;
  std::unique_ptr<ztest::KeyboardUser> keyboard_;
  std::unique_ptr<zwin::X11WindowSystem> x11_;
  std::unique_ptr<zsys::ScopedClock> clockScope_;
  std::unique_ptr<zwin::ScopedWindowSystem> scope_;
  CountingChooser chooser_;
  SilentDialogs dialogs_;
  SkinAppServices services_;
  std::unique_ptr<SkinApp> app_;
  std::unique_ptr<MainSkinWindow> window_;
};

TEST_P(SettingsChooserX11, TheChooserStaysOverSettingsOverTheMainWindowAndSettingsWaitsForIt) {
  fs::create_directories(dir_ / "run");
  ztest::XDamageListener damage;
  std::string why;
  ASSERT_TRUE(damage.Ok(&why)) << why;
  uint64_t chooser = 0;
  int settled = 0;
  int32_t placedAt = 0;
  Steps steps(*x11_);
  // Settings beside the main window, on its library page.
  steps.Then("settings shows", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    if (!d || !OrderIs({Main(), Settings()}) || ++settled < kSettleTicks) return false;
    const zwin::ScreenRect main = Frame(window_->Hwnd());
    placedAt = Frame(d->Window()).left;
    return Xdotool("windowmove " + Hex(Settings()) + " " + At(main.right + kGap, kGap));
  });
  steps.Then("settings moves", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    if (Frame(d->Window()).left == placedAt) return false;
    const zwin::ScreenRect w = Frame(d->Window());
    const DialogRect row = d->PageList()->RowRect(kSettingsLibraryPage);
    return ClickAt({w.left + row.x + row.w / 2, w.top + row.y + row.h / 2});
  });
  steps.Then("the library page shows", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    if (d->CurrentPage() != kSettingsLibraryPage) return false;
    // The click runs the chooser's wait: the next steps run inside it.
    EXPECT_TRUE(ClickAt(ControlCentre(*d, kSetLibraryAdd)));
    return true;
  });
  steps.Then(
      "the chooser opens over settings over the main window",
      [&] {
        if (chooser == 0) chooser = ztest::MappedTransientFor(Settings());
        return chooser != 0 && OrderIs({Main(), Settings(), chooser});
      },
      kChooserTicks);
  // The chooser below settings, so that settings' own button shows.
  steps.Then("the chooser moves", [&] {
    const zwin::ScreenRect s = Frame(SettingsDialog::Open()->Window());
    return Xdotool("windowmove " + Hex(chooser) + " " + At(s.left, s.bottom + kGap));
  });
  steps.Then("settings takes no click or key while the chooser runs", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    EXPECT_FALSE(x11_->IsEnabled(d->Window()));
    EXPECT_TRUE(ClickAt(ControlCentre(*d, kSetLibraryAdd)));
    EXPECT_TRUE(Xdotool("windowfocus " + Hex(Settings()) + " key Return"));
    return true;
  });
  steps.Then("settings still paints", [&] {
    if (!OrderIs({Main(), Settings(), chooser})) return false;
    damage.Watch(Settings());
    damage.Collect();
    damage.Reset();
    x11_->Invalidate(SettingsDialog::Open()->Window());
    return true;
  });
  steps.Then("settings painted", [&] {
    damage.Collect();
    return damage.Of(Settings()).frames > 0;
  });
  steps.Then("a click in the chooser", [&] {
    // The chooser's middle, its list of files: a press there selects nothing that acts.
    const zwin::ScreenRect r = Geometry(chooser);
    if (r.right <= r.left) return false;
    return ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  });
  steps.Then("the chooser stays over settings after the click", [&] {
    return OrderIs({Main(), Settings(), chooser});
  });
  steps.Then("another program raises the main window",
             [&] { return Xdotool("windowraise " + Hex(Main())); });
  steps.Then("the chooser and settings go back over the main window", [&] {
    return OrderIs({Main(), Settings(), chooser});
  });
  steps.Then("a click on the blocked main window", [&] {
    const zwin::ScreenRect main = Frame(window_->Hwnd());
    EXPECT_TRUE(Xdotool("windowraise " + Hex(Main())));
    return ClickAt({main.left + kGap, main.top + kGap});
  });
  steps.Then("brings settings and the chooser up", [&] {
    return OrderIs({Main(), Settings(), chooser});
  });
  int escapes = 0;
  bool escaped = false;
  steps.Then("the chooser closes with Escape", [&] {
    if (chooser_.answered == 1) return true;
    // Escape once the chooser holds the keyboard again (the keys above went to settings).
    if (!keyboard_->HoldsKeyboard(chooser)) {
      if (escapes++ % kSettleTicks == 0) keyboard_->GiveKeyboard(chooser);
      return false;
    }
    if (!escaped) escaped = keyboard_->Press("Escape");
    return false;
  });
  steps.Then("settings stays over the main window", [&] { return OrderIs({Main(), Settings()}); });
  // The keyboard goes back to settings, whatever window the window manager picked.
  steps.Then("settings has the keyboard", [&] { return SettingsHasTheKeyboard(); });
  steps.Then("cancel", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    EXPECT_TRUE(x11_->IsEnabled(d->Window()));
    return ClickAt(ControlCentre(*d, kDialogCancel));
  });
  // Runs only while settings' loop still runs after Cancel: the click's own round ends it. One
  // still open a few ticks on stayed (a failure), and is ended so that the test ends.
  bool stayed = false;
  int waited = 0;
  steps.Then("settings closes at once", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    if (!d || d->Ended()) return true;
    if (++waited < kSettleTicks) return false;
    stayed = true;
    d->End(kDialogCancel);
    // Choosers still open (a second one) would hold the loop: they go as well.
    for (int i = 0; i < kSettleTicks; ++i) {
      const uint64_t left = ztest::MappedTransientFor(Settings());
      if (left == 0 || !Xdotool("windowkill " + Hex(left))) break;
    }
    return true;
  });
  EXPECT_TRUE(app_->HandleAppCommand(kCmdSettings));
  EXPECT_EQ(SettingsDialog::Open(), nullptr);
  EXPECT_FALSE(stayed) << "settings stayed open after Cancel";
  EXPECT_EQ(chooser_.asked, 1) << "a second chooser opened";
  EXPECT_EQ(chooser_.answered, 1);
}

TEST_P(SettingsChooserX11, TheChooserOpensWholeOnTheLastFolderInTheProgramsLanguage) {
  fs::create_directories(dir_ / "run");
  const fs::path home = dir_ / "home";
  const fs::path music = dir_ / "music";
  fs::create_directories(home);
  fs::create_directories(music);
  ztest::ScopedEnv homeEnv("HOME", home.string().c_str());
  SetUiLanguage("de-DE");
  zwin::ScreenRect screen;
  ASSERT_TRUE(x11_->MonitorRect(x11_->PrimaryMonitor(), &screen));
  uint64_t chooser = 0;
  int settled = 0;
  Steps steps(*x11_);
  // Settings in the screen's top right corner: a chooser centred on it would leave the screen.
  steps.Then("settings shows", [&] {
    if (!SettingsDialog::Open() || !OrderIs({Main(), Settings()}) || ++settled < kSettleTicks)
      return false;
    const zwin::ScreenRect s = Frame(SettingsDialog::Open()->Window());
    return Xdotool("windowmove " + Hex(Settings()) + " " +
                   At(screen.right - (s.right - s.left), screen.top));
  });
  steps.Then("settings sits in the corner", [&] {
    SettingsDialog* d = SettingsDialog::Open();
    const zwin::ScreenRect w = Frame(d->Window());
    if (w.top > screen.top + kGap || w.right < screen.right - kGap) return false;
    const DialogRect row = d->PageList()->RowRect(kSettingsLibraryPage);
    return ClickAt({w.left + row.x + row.w / 2, w.top + row.y + row.h / 2});
  });
  // Each run: Add folder, then the keys once the chooser shows, until it answered.
  std::optional<ztest::ChooserTyper> typer;
  int waited = 0;
  const auto run = [&](int number, const fs::path& typed) {
    steps.Then("the library page shows, add " + std::to_string(number), [&, number] {
      SettingsDialog* d = SettingsDialog::Open();
      if (d->CurrentPage() != kSettingsLibraryPage || chooser_.answered != number - 1) return false;
      chooser = 0;
      typer.reset();
      waited = 0;
      EXPECT_TRUE(ClickAt(ControlCentre(*d, kSetLibraryAdd)));
      return true;
    });
    steps.Then(
        "the chooser " + std::to_string(number) + " shows whole on the screen",
        [&, number] {
          // A click settings never took (seen under xfwm4 on a busy machine, the first after a
          // chooser closed) goes again, from a pointer moved onto the button: one that came
          // meanwhile finds settings disabled while its chooser runs, and opens nothing.
          if (chooser_.asked < number) {
            if (++waited % kRetryTicks == 0) {
              const zwin::Point p = ControlCentre(*SettingsDialog::Open(), kSetLibraryAdd);
              EXPECT_TRUE(Xdotool("mousemove " + At(p.x + kGap, p.y + kGap)));
              EXPECT_TRUE(ClickAt(p));
            }
            return false;
          }
          if (chooser == 0) chooser = ztest::MappedTransientFor(Settings());
          const zwin::ScreenRect r = chooser ? Geometry(chooser) : zwin::ScreenRect{};
          if (r.right <= r.left) return false;
          EXPECT_GE(r.left, screen.left);
          EXPECT_GE(r.top, screen.top);
          EXPECT_LE(r.right, screen.right);
          EXPECT_LE(r.bottom, screen.bottom);
          return true;
        },
        kChooserTicks);
    // Return alone, or Return after the folder typed into the location field, once the chooser
    // took the keyboard itself (nobody hands it over): each key once its field holds what the
    // keys before gave it, from a cleared field. A Return the chooser did not answer while its
    // field still holds the folder (GTK took it to close its completion list) goes again.
    steps.Then(
        "the chooser " + std::to_string(number) + " takes the keys",
        [&, number, typed] {
          if (chooser_.answered == number) return true;
          if (!typer) {
            waited = 0;
            typer.emplace(
                *keyboard_, chooser, typed.string(),
                ztest::ChooserTyper::Options{.openField = !typed.empty(), .giveFocus = false});
          }
          if (!typer->Step() || typed.empty() || ++waited % kRetryTicks != 0) return false;
          std::string field;
          if (keyboard_->ChooserField(chooser, &field) && field == typed.string() &&
              keyboard_->HoldsKeyboard(chooser))
            keyboard_->Press("Return");
          return false;
        },
        kChooserTicks);
    // The keyboard goes back to settings, whatever window the window manager picked.
    steps.Then("settings has the keyboard after the chooser " + std::to_string(number),
               [&] { return SettingsHasTheKeyboard(); });
  };
  std::vector<std::vector<std::u16string>> answers;
  const auto keep = [&](int number) {
    steps.Then("answer " + std::to_string(number), [&] {
      answers.push_back(chooser_.last);
      return true;
    });
  };
  // Nothing used yet: Return takes the folder shown, the home folder.
  run(1, {});
  keep(1);
  // A folder typed into the location field and Return.
  run(2, music);
  keep(2);
  // The next chooser opens where the last one was left.
  run(3, {});
  keep(3);
  steps.Then("cancel",
             [&] { return ClickAt(ControlCentre(*SettingsDialog::Open(), kDialogCancel)); });
  EXPECT_TRUE(app_->HandleAppCommand(kCmdSettings));
  SetUiLanguage("en-US");
  const std::vector<std::vector<std::u16string>> expected = {
      {Utf8ToWide(home.string())}, {Utf8ToWide(music.string())}, {Utf8ToWide(music.string())}};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(chooser_.asked, 3);
  // GTK's own texts came in German, and the chooser's stderr went to the runtime log.
  const std::string log = ztest::ReadFile(fs::path(WideToUtf8(RuntimeLog::Instance().LogPath())));
  EXPECT_NE(log.find("filedlg zelvo-chooser: de-DE: GTK \"Other Locations\" is \"Andere Orte\""),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(X11, SettingsChooserX11,
                         ::testing::Values(Case{"NoWindowManager", ztest::WindowManager::Absent},
                                           Case{"Openbox", ztest::WindowManager::Openbox},
                                           Case{"Xfwm4", ztest::WindowManager::Xfwm4}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace settings_chooser_x11_test
