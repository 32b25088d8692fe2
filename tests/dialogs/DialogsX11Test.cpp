// The kit's dialogs on the X display, light and dark: what xwd reads back from the server equals
// each dialog's own render within 2 per channel. The captures are left in
// build/test-output/dialogs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dialogs/AboutDialog.h"
#include "dialogs/AdvancedFilterDialog.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/EqDialog.h"
#include "engine/Crossfeed.h"
#include "engine/Equalizer.h"
#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "support/XwdImage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannelDifference = 2;
constexpr uint32_t kTickMs = 50;
constexpr int kSettleTicks = 4;

fs::path OutputFolder() {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "dialogs";
}

class Host final : public EqDialogHost {
 public:
  Equalizer eq;
  Crossfeed crossfeed;
  Equalizer& Eq() override { return eq; }
  Crossfeed& CrossfeedStage() override { return crossfeed; }
  void SaveSession() override {}
};

// Waits some ticks for the dialog's frame, then compares the server's pixels with the render.
struct Checker : zwin::WindowHandler {
  zwin::X11WindowSystem* system = nullptr;
  std::string name;
  int ticks = 0;
  int worst = -1;
  std::string error;
  void OnTimer(zwin::WindowHandle, uint64_t) override {
    DialogWindow* d = DialogWindow::Active();
    if (!d || ++ticks < kSettleTicks) return;
    system->Sync();
    fs::create_directories(OutputFolder());
    ztest::XwdImage shown;
    if (ztest::CaptureXwd(system->NativeId(d->Window()),
                          (OutputFolder() / (name + ".xwd")).string(), &shown, &error)) {
      std::vector<uint8_t> rendered;
      int32_t w = 0;
      int32_t h = 0;
      d->Render(&rendered, &w, &h);
      if (w == shown.width && h == shown.height) {
        worst = ztest::WorstDifferenceOver(
            shown,
            [&](int32_t x, int32_t y) {
              const uint8_t* p = &rendered[(static_cast<size_t>(y) * w + x) * 4];
              return (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
            },
            0);
        std::string ignored;
        zpng::WritePremultipliedBgra((OutputFolder() / (name + ".png")).string(), shown.bgra.data(),
                                     shown.width, shown.height, shown.width * 4, &ignored);
      } else {
        error = "size " + std::to_string(shown.width) + "x" + std::to_string(shown.height);
      }
    }
    d->End(kDialogCancel);
  }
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
  system.RegisterClass({"checker", false});
  Host host;
  LibraryFilter filter;
  filter.genre = {"rock", "jazz"};
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"eq", [&] { ShowEqDialog(0, host); }},
      {"filter", [&] { RunAdvancedFilterDialog(0, &filter); }},
      {"about", [] { ShowAboutDialog(0); }},
  };
  for (const bool dark : {false, true}) {
    SetDialogsDarkOverride(dark);
    for (const Case& c : cases) {
      auto checker = std::make_shared<Checker>();
      checker->system = &system;
      checker->name = std::string(c.name) + (dark ? "-dark" : "-light");
      zwin::WindowParams params;
      params.className = "checker";
      params.rect = {0, 0, 1, 1};
      const zwin::WindowHandle driver = system.Create(params, checker);
      system.SetTimer(driver, 1, kTickMs);
      c.run();
      system.Destroy(driver);
      EXPECT_GE(checker->worst, 0) << checker->name << " " << checker->error;
      EXPECT_LE(checker->worst, kMaxChannelDifference) << checker->name;
    }
  }
  SetDialogsDarkOverride(std::nullopt);
}
