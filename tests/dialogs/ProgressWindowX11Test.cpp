// The progress window on the X display during a 5,000-file folder scan: what the server shows
// equals the window's own render (the bar masked, it moves), and the main window keeps presenting
// frames meanwhile. The capture is left in build/test-output/dialogs for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "dialogs/BackgroundJob.h"
#include "dialogs/DialogCanvas.h"
#include "dialogs/ProgressWindow.h"
#include "foundation/Localization.h"
#include "lib/png/PngWrite.h"
#include "lib/text/Utf.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "support/TempDir.h"
#include "support/XwdImage.h"

namespace progress_window_x11_test {

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5000;
constexpr uint32_t kMainFrameMs = 33;
// Allowed difference per colour channel, on the scale of 0 to 255: 2 still passes, 3 fails.
constexpr int kMaxChannelDifference = 2;

// A main window that presents a frame on every tick.
struct Ticker : zwin::WindowHandler {
  std::atomic<int> frames{0};
  void OnCreate(zwin::WindowHandle w) override {
    zwin::WindowSystem::Current()->SetTimer(w, 1, kMainFrameMs);
  }
  // Timer ticks reach this window only while the UI thread handles its events, so a job call that
  // blocked the loop would stop the count.
  void OnTimer(zwin::WindowHandle w, uint64_t) override {
    // One 64 x 64 frame is 16,384 bytes in rows of 256, and the buffer has to outlive the
    // TakeFrame call below.
    std::vector<uint8_t> pixels(64 * 64 * 4, 0x80);
    zgpu::RenderFrameView view{pixels.data(), 64, 64, 64 * 4, true};
    if (auto target = zwin::WindowSystem::Current()->Find(w)) target->TakeFrame(view);
    ++frames;
  }
};

fs::path OutputFolder() {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "dialogs";
}

}  // namespace

TEST(ProgressWindowX11, ShowsWhatItRendersWhileTheMainWindowAnimates) {
  std::string why;
  // A machine without a display skips the test instead of failing it.
  if (!zwin::X11WindowSystem::Available(&why)) GTEST_SKIP() << why;
  SetUiLanguage("zh-CN");
  ztest::TempDir dir;
  // The files are spread over 50 folders of 100 each: number 123 becomes d23/t123.flac. They stay
  // empty because the scan looks only at names and types.
  for (int i = 0; i < kFiles; ++i) {
    ztest::WriteFile(dir / ("d" + std::to_string(i % 50)) / ("t" + std::to_string(i) + ".flac"),
                     "");
  }
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_TRUE(system.Started()) << system.LastError();
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"main", false});
  auto ticker = std::make_shared<Ticker>();
  zwin::WindowParams params;
  params.className = "main";
  params.rect = {100, 100, 900, 700};
  const zwin::WindowHandle main = system.Create(params, ticker);
  system.Show(main, zwin::ShowCommand::Show);

  std::atomic<bool> captured{false};
  std::vector<std::u16string> found;
  int framesDuring = 0;
  bool same = false;
  std::string xwdError;
  // The capture runs on the UI thread from a timer while the job holds at its end.
  struct Capture : zwin::WindowHandler {
    std::function<bool()> fn;
    void OnTimer(zwin::WindowHandle w, uint64_t) override {
      // fn is tried on each tick until it returns true, and only while a progress window is
      // active, so fn may use Active() without a null check.
      if (fn && ProgressWindow::Active() && fn()) {
        zwin::WindowSystem::Current()->KillTimer(w, 1);
        fn = nullptr;
      }
    }
  };
  auto capture = std::make_shared<Capture>();
  params.rect = {0, 0, 1, 1};
  const zwin::WindowHandle helper = system.Create(params, capture);
  std::atomic<bool> scanned{false};
  int framesAtScan = -1;
  capture->fn = [&] {
    // Once the scan's count shows, a few more frames of the main window, then the capture.
    ProgressWindow* shownWindow = ProgressWindow::Active();
    // Two conditions, because the job raises scanned on its own thread while the text has to reach
    // the window on the UI thread.
    if (!scanned || !shownWindow->Status().starts_with(u"已找到")) return false;
    // -1 marks that counting has not begun. If the first pass sees frame 40, the capture waits
    // until frame 43 or later.
    if (framesAtScan < 0) framesAtScan = ticker->frames;
    framesDuring = ticker->frames - framesAtScan;
    if (framesDuring < 3) return false;
    // The drawing requests have to be carried out by the server before xwd, a separate process,
    // reads the window.
    system.Sync();
    ProgressWindow* window = ProgressWindow::Active();
    const uint64_t id = system.NativeId(window->Window());
    const fs::path xwd = OutputFolder() / "progress.xwd";
    fs::create_directories(OutputFolder());
    const std::string command = "xwd -silent -id " + std::to_string(id) + " -out " + xwd.string();
    ztest::XwdImage shown;
    // If the capture or the reading fails, same stays false and the final check prints xwdError.
    if (std::system(command.c_str()) == 0 && ztest::ReadXwd(xwd.string(), &shown, &xwdError)) {
      std::vector<uint8_t> rendered;
      window->Render(&rendered);
      std::string error;
      zpng::WritePremultipliedBgra((OutputFolder() / "progress.png").string(), shown.bgra.data(),
                                   shown.width, shown.height, shown.width * 4, &error);
      // The sizes are compared first, because the loops below index both buffers with the captured
      // width.
      same = shown.width == kProgressWidth && shown.height == kProgressHeight;
      // Only left and right are used; the rows to mask, 40 to 60 below the caption, stand in the
      // test of inBar.
      const zwin::ScreenRect bar{ProgressWindow::kInset, 0, kProgressWidth - ProgressWindow::kInset,
                                 0};
      for (int32_t y = 0; same && y < shown.height; ++y) {
        for (int32_t x = 0; same && x < shown.width; ++x) {
          const bool inBar = x >= bar.left && x < bar.right && y >= kDialogCaptionHeight + 40 &&
                             y < kDialogCaptionHeight + 60;
          if (inBar) continue;
          // Only the three colour bytes are compared; the fourth byte of each pixel is left out.
          for (int c = 0; c < 3; ++c) {
            const size_t i = (static_cast<size_t>(y) * shown.width + x) * 4 + c;
            if (std::abs(shown.bgra[i] - rendered[i]) > kMaxChannelDifference) same = false;
          }
        }
      }
    }
    // Set even when the pictures differ, so that the job is released and the test fails instead of
    // hanging.
    captured = true;
    return true;
  };
  system.SetTimer(helper, 1, 50);

  const bool done = skinapp::RunBackgroundJobWithProgress(
      main, u"打开文件夹", u"正在查找音频文件…",
      [&](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
        // The folder scan: every ".flac" below the folder, the count reported every 32.
        std::vector<std::u16string> results;
        const auto report = [&] {
          // The total stays 0, which shows the marquee, since a scan cannot know how many files
          // are coming. The temporary string lives until progress returns.
          progress(
              0, 0,
              (u"已找到 " + Utf8ToWide(std::to_string(results.size())) + u" 个音频文件").c_str());
        };
        for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
          if (cancel) break;
          if (e.is_regular_file() && e.path().extension() == ".flac") {
            results.push_back(Utf8ToWide(e.path().string()));
            // With 5,000 files this reports 156 times, the last at 4,992; the report after the
            // loop brings the count to 5,000.
            if (results.size() % 32 == 0) report();
          }
        }
        // Directory iteration has no defined order, so the list is sorted.
        std::sort(results.begin(), results.end());
        report();
        // Moved only after the last report, which still needs the size of results.
        found = std::move(results);
        // From here the job holds the progress window open until the capture is done.
        scanned = true;
        while (!captured && !cancel) std::this_thread::yield();
      });
  EXPECT_TRUE(done);
  EXPECT_EQ(found.size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
  EXPECT_TRUE(same) << xwdError;
  EXPECT_GE(framesDuring, 3);
  system.Destroy(helper);
  system.Destroy(main);
}

}  // namespace progress_window_x11_test
