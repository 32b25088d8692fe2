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
#include "dialogs/SettingsDialog.h"
#include "engine/Crossfeed.h"
#include "engine/Equalizer.h"
#include "foundation/Localization.h"
#include "platform/window/linux/X11WindowSystem.h"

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
