/*
 * Opens each dialog on a real X display and checks that the server shows what the dialog draws.
 * Opening a modal dialog blocks the caller, so the comparison runs from a timer on a small helper
 * window: once the dialog has had time to appear, the timer captures it, renders it again in
 * memory, notes the largest difference and ends the dialog. Control then returns to the loop,
 * which judges the noted result.
 */
#include "DialogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/DialogStyle.h"
#include "dialogs/DialogWindow.h"
#include "lib/png/PngWrite.h"
#include "support/XwdImage.h"

namespace dialogtest {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannelDifference = 2;
constexpr uint32_t kTickMs = 50;
// The check runs on the fourth tick, about 200 ms after the timer first finds the dialog.
constexpr int kSettleTicks = 4;

fs::path OutputFolder() {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "dialogs";
}

// Waits some ticks for the dialog's frame, then compares the server's pixels with the render.
struct Checker : zwin::WindowHandler {
  zwin::X11WindowSystem* system = nullptr;
  std::string name;
  int ticks = 0;
  // Stays -1 when the capture fails or the sizes differ, which the caller reports as a failure
  // along with error.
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
              // The render holds bytes in the order B, G, R, A; they are packed here as
              // 0xAARRGGBB.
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
    // Reached after a failed capture too, since open() would otherwise not return.
    d->End(kDialogCancel);
  }
};

}  // namespace

void ExpectDialogsShowWhatTheyRender(zwin::X11WindowSystem& system,
                                     const std::vector<CaptureCase>& cases) {
  system.RegisterClass({"checker", false});
  for (const bool dark : {false, true}) {
    SetDialogsDarkOverride(dark);
    for (const CaptureCase& c : cases) {
      auto checker = std::make_shared<Checker>();
      checker->system = &system;
      checker->name = std::string(c.name) + (dark ? "-dark" : "-light");
      zwin::WindowParams params;
      params.className = "checker";
      params.rect = {0, 0, 1, 1};
      const zwin::WindowHandle driver = system.Create(params, checker);
      system.SetTimer(driver, 1, kTickMs);
      c.open();
      system.Destroy(driver);
      EXPECT_GE(checker->worst, 0) << checker->name << " " << checker->error;
      EXPECT_LE(checker->worst, kMaxChannelDifference) << checker->name;
    }
  }
  // Lifts the override so that later tests do not inherit the dark theme.
  SetDialogsDarkOverride(std::nullopt);
}

}  // namespace dialogtest
