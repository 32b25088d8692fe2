// The list panes in the real main window on the X server of DISPLAY (Xvfb in CI), with a skin
// that embeds them: an xdotool drag of row 3 onto the boundary before row 7 (held for the arming
// second on the virtual clock) reorders the play queue, and what `xwd -id` then reads from the
// window equals the off-screen render of the reordered list, at most 2 per channel. Skips without
// a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/UiScale.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"
#include "support/X11WindowHarness.h"
#include "windows/MainSkinWindow.h"

namespace pane_drag_x11_test {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxChannelDiff = 2;
// Caps the wait for the first frame, so a window that never paints fails at the assertion on
// presented instead of looping forever.
constexpr int kStartRounds = 24;
constexpr int32_t kRows = 10;

// A stylesheet skin whose track list lies in the main window (the panes are embedded there).
void WriteEmbeddedSkin(const fs::path& dir) {
  fs::create_directories(dir);
  ztest::WriteFile(dir / "skin.json",
                   R"({"format": "zelvo-skin/1", "id": "panes-test", "stylesheet": "theme.css",
  "designShortEdge": 1080,
  "roles": [{"id": "main.window", "kind": "window"},
            {"id": "playlist.window", "kind": "window"},
            {"id": "playlist.list", "kind": "list"}]})");
  // The --parent entry puts the list inside main.window, and the test asserts embeddedPanes
  // because of it. At design size 380 px of height over 30 px rows leaves room for 12, more than
  // the ten queued tracks.
  ztest::WriteFile(dir / "theme.css", R"(
[data-role="main.window"] { width: 600px; height: 420px; background-color: #202428; }
[data-role="playlist.window"] { width: 300px; height: 200px; }
[data-role="playlist.list"] {
  --parent: main.window; left: 20px; top: 20px; width: 560px; height: 380px;
  font-family: "DejaVu Sans"; font-size: 14px; color: #e0e0e0; --list-bg: #15181b;
  --row-height: 30; --row-sel-bg: #2a5a4a; --scrollbar-width: 8;
}
)");
}

// Does no bounds check: the caller must make sure that at + 3 lies inside b. Bytes 00 00 02 58
// give 600.
uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// A 32-bit ZPixmap xwd dump as BGR rows; false for anything else.
bool ReadXwd(const fs::path& file, std::vector<uint8_t>* bgra, int32_t* w, int32_t* h) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  // The fixed part of an xwd header is 25 words of 4 bytes; this check covers every offset read
  // below, the highest being 76.
  if (b.size() < 100) return false;
  const uint32_t headerSize = Be32(b, 0);
  *w = static_cast<int32_t>(Be32(b, 16));
  *h = static_cast<int32_t>(Be32(b, 20));
  const uint32_t bytesPerLine = Be32(b, 48);
  // Pixels follow the header, whose size includes the window name, and a colour table of 12 bytes
  // an entry. A header of 107 bytes with 256 entries puts them at 107 + 3072 = 3179.
  const size_t pixels = headerSize + size_t{Be32(b, 76)} * 12;
  // ZPixmap format, 32 bits a pixel and least significant byte first: only then do the first three
  // bytes of a pixel stand as blue, green, red for the copy below. On false, w and h are already
  // overwritten.
  if (Be32(b, 8) != 2 || Be32(b, 44) != 32 || Be32(b, 28) != 0) return false;
  if (b.size() < pixels + size_t{bytesPerLine} * static_cast<size_t>(*h)) return false;
  // Filling with 255 leaves alpha opaque, since the loop copies just three channels.
  bgra->assign(static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4, 255);
  for (int32_t y = 0; y < *h; ++y) {
    for (int32_t x = 0; x < *w; ++x) {
      // Source rows advance by bytesPerLine, which may include padding; the destination rows are
      // packed.
      const size_t s = pixels + size_t{bytesPerLine} * static_cast<size_t>(y) + size_t(x) * 4;
      const size_t d = (static_cast<size_t>(y) * static_cast<size_t>(*w) + size_t(x)) * 4;
      for (int k = 0; k < 3; ++k) (*bgra)[d + k] = b[s + k];
    }
  }
  return true;
}

TEST(PaneDragX11, ADragReordersTheQueueAndTheWindowShowsIt) {
  std::string why;
  if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
  if (!fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  WriteEmbeddedSkin(dir / "panes");

  ztest::X11WindowHarness harness;
  zwin::ScopedWindowSystem scope(harness.X11());
  SkinApp app;
  std::u16string failure;
  ASSERT_TRUE(app.LoadSkin((dir / "panes").u16string(), &failure));
  ASSERT_TRUE(app.Skin()->package.embeddedPanes);
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  MainSkinWindow window(harness.X11(), app);
  app.SetMainWindow(&window);
  app.AttachPanes(harness.X11(), window);
  int presented = 0;
  // Set before Create, so that the very first frame is counted.
  window.SetFramePresented([&] { ++presented; });
  std::vector<std::u16string> paths;
  for (int32_t i = 0; i < kRows; ++i)
    paths.push_back(u"/nowhere/track" + std::u16string(1, u'a' + i) + u".flac");
  app.OpenFiles(paths);
  ASSERT_TRUE(window.Create());
  for (int round = 0; round < kStartRounds && presented == 0; ++round)
    harness.RunUntil([&] { return presented > 0; });
  ASSERT_GT(presented, 0) << "no frame reached the window";

  ListPaneState& pane = app.Panes()->View().Main();
  ListArea a;
  ASSERT_TRUE(pane.ListAreaOf(false, app.Skin()->runtime, window.EmbeddedMapFn(), kRows, &a));
  // The drop point lies inside row 7, so rows 0 to 7 must be on screen.
  ASSERT_GE(a.visibleRows, 8);
  zwin::ScreenRect r;
  ASSERT_TRUE(harness.X11().GetRect(window.Hwnd(), &r));
  const int32_t x = r.left + a.rows.left + 60;
  // Top edge of a row in screen coordinates, which is what xdotool's mousemove takes.
  const auto rowY = [&](int32_t row) { return r.top + a.rows.top + row * a.rowHeight; };
  const auto at = [&](int32_t y) { return std::to_string(x) + " " + std::to_string(y); };

  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + at(rowY(3) + a.rowHeight / 2) +
                                               " mousedown 1"));
  // X events arrive asynchronously: the press must have reached the pane before the clock moves,
  // or the second would pass without counting towards arming.
  ASSERT_TRUE(harness.RunUntil([&] { return pane.pressState == 1; }));
  harness.Clock().AdvanceMs(1000);  // the arming second, on the test's clock
  ASSERT_TRUE(harness.RunUntil([&] { return pane.armed; }));
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + at(rowY(5))));
  // Two pixels below the top edge of row 7 is still its upper half, so the drop goes to the
  // boundary above it.
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove " + at(rowY(7) + 2)));
  // Releasing before the pane has seen the last move could drop the row at an earlier boundary.
  ASSERT_TRUE(harness.RunUntil([&] { return pane.pressState == 2 && pane.dropRow == 7; }));
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mouseup 1"));
  ASSERT_TRUE(harness.RunUntil([&] { return pane.pressState == 0; }));

  std::vector<std::u16string> want = paths;
  // Tracks d e f g at 3 to 6 become e f g d, so the dragged track ends at index 6, not 7, and the
  // selection is expected there.
  std::rotate(want.begin() + 3, want.begin() + 4, want.begin() + 7);  // row 3 lands before row 7
  EXPECT_EQ(app.Queue().items, want);
  EXPECT_EQ(app.Panes()->SelectedRows(), std::vector<int32_t>{6});

  // Park the pointer off the window, let a fresh frame reach it, then compare.
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove 0 0"));
  // Read before Invalidate, so that only a frame presented after the request ends the wait.
  const int before = presented;
  harness.X11().Invalidate(window.Hwnd());
  ASSERT_TRUE(harness.RunUntil([&] { return presented > before; }));
  harness.Settle();
  const fs::path dump = dir / "panes.xwd";
  std::string out;
  ASSERT_EQ(
      ztest::RunCommand("xwd -silent -id " + std::to_string(harness.X11().NativeId(window.Hwnd())) +
                            " -out " + ztest::Quoted(dump),
                        out),
      0)
      << out;
  std::vector<uint8_t> shown;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ReadXwd(dump, &shown, &w, &h));
  // Equal sizes let one index i address the same pixel in both buffers.
  ASSERT_EQ(w, window.ClientWidth());
  ASSERT_EQ(h, window.ClientHeight());
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(w, h);
  ASSERT_TRUE(RenderBackendManager::Instance().Present(offscreen, window.Scene(), true));
  const auto ref = offscreen->LastFrame();
  const SkinRoleVisual* win = app.Skin()->package.FindVisual("main.window");
  const uint32_t c = win && win->hasColor ? win->color : 0;
  // Same channel order as the pixel bytes, so k indexes all three arrays.
  const uint8_t back[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                           static_cast<uint8_t>(c)};
  int worst = 0;
  int64_t drawn = 0;  // pixels that show more than the bare backdrop
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t px = 0; px < w; ++px) {
      const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + size_t(px)) * 4;
      const int alpha = ref.bgra[i + 3];
      for (int k = 0; k < 3; ++k) {
        // The reference has premultiplied alpha, so the backdrop is added by the uncovered share:
        // alpha 128 over a backdrop value of 40 adds 127 * 40 / 255 = 19. At alpha 255 the
        // reference stands alone.
        const int expect = ref.bgra[i + k] + (255 - alpha) * back[k] / 255;
        worst = std::max(worst, std::abs(expect - static_cast<int>(shown[i + k])));
      }
      // The three channel differences are summed: 8 in each makes 24 and does not count, 9 in each
      // does.
      if (std::abs(int{shown[i]} - back[0]) + std::abs(int{shown[i + 1]} - back[1]) +
              std::abs(int{shown[i + 2]} - back[2]) >
          24)
        ++drawn;
    }
  }
  EXPECT_LE(worst, kMaxChannelDiff);
  // Guards against a match between two nearly blank images; at 600 by 420 more than 25200 pixels
  // must differ from the backdrop.
  EXPECT_GT(drawn, int64_t{w} * h / 10) << "the window shows hardly anything";
  // The manager is a singleton that outlives the test, so its surface for this target goes while
  // the pointer is still valid.
  RenderBackendManager::Instance().DropSurface(offscreen.get());
  harness.X11().Destroy(window.Hwnd());
  // Pumps until the destruction has been handled, while window and app still exist to receive its
  // messages.
  harness.RunUntil([&] { return window.Hwnd() == 0; });
}

}  // namespace

}  // namespace pane_drag_x11_test
