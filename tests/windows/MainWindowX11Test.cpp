// The built-in skin's main window on the X server of DISPLAY (Xvfb in CI): what `xwd -id` reads
// from the real window equals the off-screen render of the same frame, at most 2 per channel,
// the time display and the visualiser masked. Skips without a display or without the built skin.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

constexpr int kMaxChannelDiff = 2;
constexpr int kStartRounds = 24;

class FixedHost final : public MainWindowHost {
 public:
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override { return playback; }
  SkinSet skin;
  MainWindowPlayback playback;
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// A 24- or 32-bit ZPixmap xwd dump as BGRA rows (alpha 255); false for anything else.
bool ReadXwd(const std::filesystem::path& file, std::vector<uint8_t>* bgra, int32_t* w,
             int32_t* h) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  constexpr size_t kHeaderFields = 25;
  if (b.size() < kHeaderFields * 4) return false;
  const uint32_t headerSize = Be32(b, 0);
  const uint32_t format = Be32(b, 8);
  *w = static_cast<int32_t>(Be32(b, 16));
  *h = static_cast<int32_t>(Be32(b, 20));
  const uint32_t byteOrder = Be32(b, 28);
  const uint32_t bitsPerPixel = Be32(b, 44);
  const uint32_t bytesPerLine = Be32(b, 48);
  const uint32_t colors = Be32(b, 76);
  constexpr uint32_t kZPixmap = 2;
  if (format != kZPixmap || bitsPerPixel != 32 || byteOrder != 0) return false;
  const size_t pixels = headerSize + size_t{colors} * 12;
  if (b.size() < pixels + size_t{bytesPerLine} * static_cast<size_t>(*h)) return false;
  bgra->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4, 255);
  for (int32_t y = 0; y < *h; ++y) {
    for (int32_t x = 0; x < *w; ++x) {
      const size_t s = pixels + size_t{bytesPerLine} * static_cast<size_t>(y) + size_t(x) * 4;
      const size_t d = (static_cast<size_t>(y) * static_cast<size_t>(*w) + size_t(x)) * 4;
      (*bgra)[d] = b[s];
      (*bgra)[d + 1] = b[s + 1];
      (*bgra)[d + 2] = b[s + 2];
    }
  }
  return true;
}

bool Inside(const RenderRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

TEST(MainWindowX11, TheRealWindowShowsTheOffScreenFrame) {
  std::string why;
  if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  const std::filesystem::path skinDir =
      ztest::ConsoleProgram("skins") / "kelvaro-ink-jade";
  if (!std::filesystem::exists(skinDir)) GTEST_SKIP() << "no built-in skin at " << skinDir;

  ztest::X11WindowHarness harness;
  zwin::ScopedWindowSystem scope(harness.X11());
  FixedHost host;
  ASSERT_TRUE(host.skin.Load(Utf8ToWide(skinDir.string())));
  host.playback.open = true;
  host.playback.state = 2;
  host.playback.position = 42;
  host.playback.duration = 120;
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });

  MainSkinWindow window(harness.X11(), host);
  int presented = 0;
  window.SetFramePresented([&] { ++presented; });
  ASSERT_TRUE(window.Create());
  // The GPU backend starts on its own thread and repaints the window once it is up; a loaded
  // machine may take a while (each round waits at most 5 s for an event).
  for (int round = 0; round < kStartRounds && presented == 0; ++round)
    harness.RunUntil([&] { return presented > 0; });
  ASSERT_GT(presented, 0) << "no frame reached the window";
  harness.Settle();

  ztest::TempDir dir;
  const std::filesystem::path dump = dir / "main.xwd";
  const std::string cmd = "xwd -silent -id " +
                          std::to_string(harness.X11().NativeId(window.Hwnd())) + " -out " +
                          ztest::Quoted(dump);
  std::string out;
  ASSERT_EQ(ztest::RunCommand(cmd, out), 0) << out;
  std::vector<uint8_t> shown;
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(ReadXwd(dump, &shown, &w, &h));
  ASSERT_EQ(w, window.ClientWidth());
  ASSERT_EQ(h, window.ClientHeight());

  // The same frame off screen, composed over the window's opaque colour where the screen has no
  // transparency.
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(w, h);
  // The backend is up by now: the off-screen target takes the frame at once.
  ASSERT_TRUE(RenderBackendManager::Instance().Present(offscreen, window.Scene(), true));
  const auto ref = offscreen->LastFrame();
  ASSERT_EQ(ref.width, w);
  ASSERT_EQ(ref.height, h);
  const SkinRoleVisual* win = host.skin.package.FindVisual("main.window");
  const uint32_t c = win && win->hasColor ? win->color : 0;  // 0x00BBGGRR
  const uint8_t back[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)};
  const RenderRect lcd = window.Controls().lcd;
  const RenderRect vis = window.Controls().vis;
  int worst = 0;
  int64_t drawn = 0;  // pixels that show more than the bare backdrop
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (Inside(lcd, x, y) || Inside(vis, x, y)) continue;
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + size_t(x)) * 4;
      const int a = ref.bgra[i + 3];
      for (int k = 0; k < 3; ++k) {
        const int want = ref.bgra[i + k] + (255 - a) * back[k] / 255;
        worst = std::max(worst, std::abs(want - static_cast<int>(shown[i + k])));
      }
      if (std::abs(int{shown[i]} - back[0]) + std::abs(int{shown[i + 1]} - back[1]) +
              std::abs(int{shown[i + 2]} - back[2]) > 24)
        ++drawn;
    }
  }
  EXPECT_LE(worst, kMaxChannelDiff);
  EXPECT_GT(drawn, int64_t{w} * h / 100) << "the window shows hardly anything";
  RenderBackendManager::Instance().DropSurface(offscreen.get());
  harness.X11().Destroy(window.Hwnd());
  harness.RunUntil([&] { return window.Hwnd() == 0; });
}

}  // namespace
