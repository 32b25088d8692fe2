// A skin switch on the X server of DISPLAY (Xvfb in CI): from the built-in skin to a second skin
// and back, the real window (`xwd -id`) shows the built-in skin again, equal to the off-screen
// render of the same frame at most 2 per channel (the time display and the visualiser masked).
// Skips without a display or without the built skin.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/window/SkinApp.h"
#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinManifest.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "support/XwdImage.h"
#include "windows/MainSkinWindow.h"

namespace skin_switch_x11_test {

namespace {

namespace fs = std::filesystem;

// One SkinApp and one MainSkinWindow serve the whole test, and both switches go through ApplySkin
// on that same window. After creation and after each switch, waitFrame invalidates the window and
// runs the harness until the present callback has counted a new frame, so the size and pixel
// checks follow a fresh frame. The last picture then exists twice: captured from the X server, and
// drawn from window.Scene() into a headless target of the same size. WorstDifferenceOver compares
// the two.
constexpr int kMaxChannelDiff = 2;
// A frame gets at most 24 RunUntil calls; after that waitFrame returns false and the test fails
// instead of looping on.
constexpr int kStartRounds = 24;

// The right and bottom edges are outside: left 10 and right 20 cover x from 10 to 19. An empty
// rectangle contains no pixel and so masks nothing.
bool Inside(const RenderRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST(SkinSwitchX11, SwitchingAwayAndBackShowsTheFirstSkinAgain) {
  std::string why;
  if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  const fs::path shipped = ztest::ConsoleProgram("skins");
  if (!fs::exists(shipped / "kelvaro-ink-jade")) GTEST_SKIP() << "no built-in skin at " << shipped;

  ztest::TempDir dir;
  const fs::path user = dir / "user";
  ztest::WriteFile(user / "Plain" / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"id\": \"plain\", \"title\": \"Plain\", "
                   "\"roles\": [{ \"id\": \"main.window\", \"kind\": \"window\" }] }");
  ztest::WriteFile(user / "Plain" / "theme.css",
                   "[data-role=\"main.window\"] { width: 500px; height: 200px; "
                   "background-color: #804020 }");

  ztest::X11WindowHarness harness;
  // Declared after the harness and before the app and the window, so both of those are destroyed
  // while the window system is still in place.
  zwin::ScopedWindowSystem scope(harness.X11());
  SkinApp app;
  app.SetSkinFolders({Utf8ToWide(user.string()), Utf8ToWide(shipped.string())});
  app.SetSkinSessionPath(Utf8ToWide((dir / "session.json").string()));
  app.SetSkinSettings(AppSettings{});
  std::vector<SkinMessage> messages;
  app.SkinState().showMessage = [&](const SkinMessage& m) { messages.push_back(m); };
  ASSERT_TRUE(app.LoadSkin(app.ResolveSkinPath(u"kelvaro-ink-jade")));
  app.SkinState().skinId = u"kelvaro-ink-jade";
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });

  MainSkinWindow window(harness.X11(), app);
  app.SetMainWindow(&window);
  int presented = 0;
  window.SetFramePresented([&] { ++presented; });
  ASSERT_TRUE(window.Create());
  // The count is read before Invalidate, so a frame presented at once is not missed. The result is
  // taken after Settle, so a frame that arrives there counts too.
  const auto waitFrame = [&] {
    const int before = presented;
    harness.X11().Invalidate(window.Hwnd());
    for (int round = 0; round < kStartRounds && presented == before; ++round)
      harness.RunUntil([&] { return presented > before; });
    harness.Settle();
    return presented > before;
  };
  ASSERT_TRUE(waitFrame()) << "no frame reached the window";
  const int32_t firstWidth = window.ClientWidth();

  ASSERT_TRUE(app.ApplySkin(u"Plain"));
  ASSERT_TRUE(waitFrame());
  EXPECT_NE(window.ClientWidth(), firstWidth);  // the second skin is scaled to the monitor
  ASSERT_TRUE(app.ApplySkin(u"kelvaro-ink-jade"));
  ASSERT_TRUE(waitFrame());
  EXPECT_TRUE(messages.empty());
  // A fatal check: with another width the pixel comparison below would mean nothing.
  ASSERT_EQ(window.ClientWidth(), firstWidth);

  const fs::path dump = dir / "main.xwd";
  ztest::XwdImage shown;
  std::string error;
  ASSERT_TRUE(ztest::CaptureXwd(harness.X11().NativeId(window.Hwnd()), dump.string(), &shown, &error))
      << error;
  const int32_t w = shown.width;
  const int32_t h = shown.height;
  ASSERT_EQ(w, window.ClientWidth());
  ASSERT_EQ(h, window.ClientHeight());

  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(w, h);
  ASSERT_TRUE(RenderBackendManager::Instance().Present(offscreen, window.Scene(), true));
  const auto ref = offscreen->LastFrame();
  ASSERT_EQ(ref.width, w);
  const SkinRoleVisual* win = app.Skin()->package.FindVisual("main.window");
  const uint32_t c = win && win->hasColor ? win->color : 0;  // 0x00BBGGRR
  // Swaps red and blue to give 0x00RRGGBB: #804020 is held as 0x00204080 and becomes 0x00804020.
  // Without a window colour it stays 0, black.
  const uint32_t behind = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  const RenderRect lcd = window.Controls().lcd;
  const RenderRect vis = window.Controls().vis;
  const int worst = ztest::WorstDifferenceOver(
      shown, [&](int32_t x, int32_t y) { return ref.Pixel(x, y); }, behind,
      [&](int32_t x, int32_t y) { return Inside(lcd, x, y) || Inside(vis, x, y); });
  EXPECT_LE(worst, kMaxChannelDiff);
  // The manager is given the target's raw address, so this comes while offscreen still owns it.
  RenderBackendManager::Instance().DropSurface(offscreen.get());
  // The app lets go of the window before it is destroyed, and the loop then runs until the handle
  // is 0, before the window object leaves scope.
  app.SetMainWindow(nullptr);
  harness.X11().Destroy(window.Hwnd());
  harness.RunUntil([&] { return window.Hwnd() == 0; });
  // This setting outlives the app, so the default goes back for later tests in the same process.
  SetReferenceShortEdge(kDefaultDesignShortEdge);
}

}  // namespace

}  // namespace skin_switch_x11_test
