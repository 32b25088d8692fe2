// The started application's main window on a real X server: what the screen shows (xwd -id) is
// the off-screen render of the window's own frame, over the window's colour, at most 2 per
// channel off, with the LCD masked.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "app/SkinApp.h"
#include "app/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinRoleVisual.h"
#include "skin/UiScale.h"
#include "support/TempDir.h"
#include "support/XwdImage.h"
#include "windows/MainSkinWindow.h"

namespace fs = std::filesystem;

namespace {

// The largest difference allowed in one 8-bit colour channel; it absorbs rounding between the two
// ways of blending, not a missing or shifted element.
constexpr int kTolerance = 2;
constexpr int kFrameWaitMs = 20000;

class SilentDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

int Channel(uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); }

TEST(MainWindowX11, TheScreenShowsTheOffScreenRenderOfTheStartedWindow) {
  std::string why;
  if (!zwin::X11WindowSystem::Available(&why)) GTEST_SKIP() << why;
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  // With a compositor the window can stay see-through, so its pixels would not be the frame over
  // the skin's window colour that the loop below computes.
  if (system.Transparent()) GTEST_SKIP() << "a compositor runs on this display";
  zwin::ScopedWindowSystem scope(system);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });

  ztest::TempDir dir;
  SilentDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.settingsPath = (dir / "settings.json").u16string();
  SkinApp app(services);
  MainSkinWindow window(system, app);
  int frames = 0;
  // Hooked up before the start so that the first presented frame is counted; the dump below waits
  // for that count to leave zero.
  window.SetFramePresented([&] { ++frames; });
  int exitCode = 0;
  ASSERT_TRUE(StartSkinApplication(system, app, SkinAppStart{}, window, &exitCode));
  const zwin::WindowHandle w = window.Hwnd();
  ASSERT_TRUE(system.PumpUntil([&] { return frames > 0; }, kFrameWaitMs));
  system.Sync();

  const std::string dump = (dir / "main.xwd").string();
  ASSERT_EQ(std::system(("xwd -silent -id " + std::to_string(system.NativeId(w)) + " -out " +
                         dump)
                            .c_str()),
            0);
  ztest::XwdImage image;
  std::string error;
  ASSERT_TRUE(ztest::ReadXwd(dump, &image, &error)) << error;

  WindowRenderScene& scene = window.Scene();
  const int32_t width = window.ClientWidth();
  const int32_t height = window.ClientHeight();
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(width, height);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameWaitMs);
  // Present can report false before it has drawn, so it is retried every 2 ms until it succeeds.
  // The deadline turns a renderer that never gets ready into a failed test instead of an endless
  // loop.
  while (!RenderBackendManager::Instance().Present(offscreen, scene, true)) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RenderBackendManager::Instance().DropSurface(offscreen.get());
  const auto reference = offscreen->LastFrame();

  // The colour the frame sits on where the screen shows no transparency (0xRRGGBB).
  uint32_t behind = 0;
  // The skin colour keeps red in its low byte, while the pixels compared here keep it in bits 16
  // to 23, so the outer bytes swap: 0x112233 becomes 0x332211. Without a colour the frame is
  // compared over black.
  if (const SkinRoleVisual* v = app.Skin()->package.FindVisual("main.window"); v && v->hasColor)
    behind = ((v->color & 0xFF) << 16) | (v->color & 0xFF00) | ((v->color >> 16) & 0xFF);
  const RenderRect lcd = window.Controls().lcd;
  std::set<uint32_t> colours;  // the skin is drawn, not a blank frame
  for (int32_t y = 0; y < height; y += 4) {
    for (int32_t x = 0; x < width; x += 4) colours.insert(image.Pixel(x, y));
  }
  // Guards the comparison below, which would also pass if both renders were equally blank.
  // Sampling every fourth pixel each way is enough to find more than 16 colours.
  EXPECT_GT(colours.size(), 16u);
  int worst = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (x >= lcd.left && x < lcd.right && y >= lcd.top && y < lcd.bottom) continue;
      const uint32_t ref = reference.Pixel(x, y);
      const int rest = 255 - Channel(ref, 24);
      const uint32_t got = image.Pixel(x, y);
      for (int shift : {0, 8, 16}) {
        // The reference is premultiplied, so its channel is added as it is and only the colour
        // behind is scaled by the remaining alpha, rounded to nearest. With alpha 128, channel 64
        // and 200 behind: rest is 127, (200 * 127 + 127) / 255 is 100, and 164 is expected.
        const int expected = Channel(ref, shift) + (Channel(behind, shift) * rest + 127) / 255;
        worst = std::max(worst, std::abs(Channel(got, shift) - expected));
      }
    }
  }
  EXPECT_LE(worst, kTolerance);
  system.RequestClose(w);
  // Keeps the loop running until the handle is gone, so the close is handled while the application
  // and the window system still exist.
  system.PumpUntil([&] { return !system.IsWindow(w); }, kFrameWaitMs);
}

}  // namespace
