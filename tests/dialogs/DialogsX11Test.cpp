// The kit's dialogs on the X display, light and dark: what xwd reads back from the server equals
// each dialog's own render within 2 per channel. The captures are left in
// build/test-output/dialogs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "DialogCapture.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/AdvancedFilterDialog.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/EqDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SettingsDialog.h"
#include "engine/Crossfeed.h"
#include "engine/Equalizer.h"
#include "foundation/Localization.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "support/KeyboardUser.h"
#include "support/X11WindowHarness.h"

namespace {

class Host final : public EqDialogHost {
 public:
  Equalizer eq;
  Crossfeed crossfeed;
  Equalizer& Eq() override { return eq; }
  Crossfeed& CrossfeedStage() override { return crossfeed; }
  void SaveSession() override {}
};

class Settings final : public SettingsDialogHost {
 public:
  AppSettings settings;
  const AppSettings& CurrentSettings() override { return settings; }
  void ApplySettings(const AppSettings&) override {}
  bool PlaybackActive() override { return true; }
  bool RegisterDesktopEntry(std::string*) override { return false; }
  bool RegisterFileTypes(std::string*) override { return false; }
};

}  // namespace

TEST(DialogsX11, EachDialogShowsWhatItRendersLightAndDark) {
  std::string why;
  ASSERT_TRUE(zwin::X11WindowSystem::Available(&why)) << why;
  SetUiLanguage("zh-CN");
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_TRUE(system.Started()) << system.LastError();
  zwin::ScopedWindowSystem scope(system);
  Host host;
  Settings settings;
  LibraryFilter filter;
  filter.genre = {"rock", "jazz"};
  dialogtest::ExpectDialogsShowWhatTheyRender(
      system, {
                  {"eq", [&] { ShowEqDialog(0, host); }},
                  {"filter", [&] { RunAdvancedFilterDialog(0, &filter); }},
                  {"about", [] { ShowAboutDialog(0); }},
                  {"settings-general", [&] { SettingsDialog::Show(settings, 0); }},
                  {"settings-audio", [&] { SettingsDialog::Show(settings, 1); }},
              });
}

namespace {

// One call a tick (50 ms of real time) while the dialogs run their nested loops.
struct Ticker : zwin::WindowHandler {
  std::function<void()> tick;
  void OnTimer(zwin::WindowHandle, uint64_t) override {
    if (tick) tick();
  }
};

}  // namespace

// After a message box over a dialog closes, the keyboard reaches the dialog again: Escape, typed
// on the server as a user types it, ends the dialog without a click first.
TEST(DialogsX11, TheOwnerTakesKeysAgainAfterANestedBoxCloses) {
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) GTEST_SKIP() << why;
  SetUiLanguage("en-US");
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_TRUE(system.Started()) << system.LastError();
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"ticker", false});
  auto ticker = std::make_shared<Ticker>();
  zwin::WindowParams params;
  params.className = "ticker";
  params.rect = {0, 0, 1, 1};
  const zwin::WindowHandle driver = system.Create(params, ticker);
  constexpr int kSettleTicks = 4;
  constexpr int kGiveUpTicks = 200;  // against a hang only
  constexpr int kTimedOut = 99;
  DialogWindow* about = nullptr;
  int boxResult = -1;
  int phase = 0;
  int ticks = 0;
  bool returnSent = false;
  bool escapeSent = false;
  ztest::KeyboardUser keyboard;
  ASSERT_TRUE(keyboard.Ok());
  ticker->tick = [&] {
    ++ticks;
    DialogWindow* active = DialogWindow::Active();
    if (phase == 0 && active && ticks >= kSettleTicks) {
      // The about box shows: a message box opens over it.
      phase = 1;
      ticks = 0;
      about = active;
      MessageBoxRequest request;
      request.text = u"Nested";
      request.caption = u"Box";
      boxResult = ShowMessageBox(about->Window(), request);
      phase = 2;
      ticks = 0;
    } else if (phase == 1 && active && active != about && !returnSent &&
               keyboard.HoldsKeyboard(system.NativeId(active->Window()))) {
      // Return once the box holds the keyboard.
      returnSent = keyboard.Press("Return");
    } else if (phase == 2 && !escapeSent &&
               keyboard.HoldsKeyboard(system.NativeId(about->Window()))) {
      // Escape once the keyboard is back on the dialog (nobody hands it over).
      escapeSent = keyboard.Press("Escape");
    } else if (phase == 2 && ticks >= kGiveUpTicks && about) {
      about->End(kTimedOut);
    }
  };
  system.SetTimer(driver, 1, 50);
  const int result = ShowAboutDialog(0);
  system.Destroy(driver);
  EXPECT_EQ(boxResult, kMessageBoxOk);
  EXPECT_TRUE(escapeSent);
  EXPECT_EQ(result, kDialogCancel);
}
