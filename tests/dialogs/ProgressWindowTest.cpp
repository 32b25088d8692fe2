/*
 * Drives the progress window and the background job call in a simulated window system with virtual
 * time and injected input. Some tests own a ProgressWindow and call Create, Update, Render and
 * Close on it directly. The others call RunBackgroundJobWithProgress, which blocks until the job
 * ends, so whatever has to happen meanwhile is queued beforehand with ModalScene::At. The job runs
 * on another thread and spins on atomic flags that those UI steps, or a cancel, set.
 */
#include "dialogs/ProgressWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "ProgressTestScene.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/DialogCanvas.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "platform/window/VirtualKeys.h"

namespace {

using skinapp::ProgressFn;
using skinapp::RunBackgroundJobWithProgress;

}  // namespace

TEST(ProgressWindow, ReportsMoveTheBarAndTheMarquee) {
  ztest::ModalScene scene;
  ProgressWindow window;
  ASSERT_TRUE(window.Create(scene.Main(), u"标题", u"开始"));
  // A window that was never told anything shows an empty bar in normal style.
  EXPECT_EQ(window.BarPosition(), 0);
  EXPECT_FALSE(window.Marquee());
  struct Step {
    int32_t done;
    int32_t total;
    const char16_t* text;
    int32_t position;
    bool marquee;
    const char16_t* status;
  };
  // The position is in thousandths of the total: 5 of 10 gives 500 and 3 of 4 gives 750. Counts
  // outside the range are clamped, so 20 of 10 gives 1000 and -3 gives 0. A total of zero or less
  // switches to the marquee and position 0, and a later positive total switches back. The last row
  // would overflow if done were multiplied by 1000 in 32 bits.
  const Step steps[] = {
      {5, 10, u"五个", 500, false, u"五个"},
      {20, 10, nullptr, 1000, false, u"五个"},
      {-3, 10, nullptr, 0, false, u"五个"},
      {0, 0, u"counting", 0, true, u"counting"},
      {7, -1, nullptr, 0, true, u"counting"},
      {3, 4, nullptr, 750, false, u"counting"},
      {2147483647, 2147483647, nullptr, 1000, false, u"counting"},
  };
  // The rows run on one window and their order matters: a null text keeps the status set by an
  // earlier row.
  for (const Step& s : steps) {
    window.Update(s.done, s.total, s.text);
    EXPECT_EQ(window.BarPosition(), s.position) << s.done << "/" << s.total;
    EXPECT_EQ(window.Marquee(), s.marquee) << s.done << "/" << s.total;
    EXPECT_EQ(window.Status(), s.status);
  }
  window.Close();
}

TEST(ProgressWindow, CentresOnTheOwnerOrTheDesktop) {
  ztest::ModalScene scene;
  for (const bool owned : {true, false}) {
    ProgressWindow window;
    ASSERT_TRUE(window.Create(owned ? scene.Main() : 0, u"t", u"s"));
    // The window is 420 x 140. Around the owner's middle (600, 400) it starts at 600 - 210 = 390
    // and 400 - 70 = 330; around the desktop's middle (960, 540) it starts at 750 and 470.
    zwin::ScreenRect r;
    ASSERT_TRUE(scene.System().GetRect(window.Window(), &r));
    // The owner spans 200..1000 x 100..700; the desktop is 1920 x 1080.
    const zwin::ScreenRect expected =
        owned ? zwin::ScreenRect{390, 330, 810, 470} : zwin::ScreenRect{750, 470, 1170, 610};
    EXPECT_EQ(r.left, expected.left);
    EXPECT_EQ(r.top, expected.top);
    EXPECT_EQ(r.right, expected.right);
    EXPECT_EQ(r.bottom, expected.bottom);
    window.Close();
  }
}

// The cancel comes at 100 ms, but the job then waits for release, which is set only at 300 ms.
// That gap lets the second step see the window gone while the call has not yet returned.
TEST(ProgressWindow, CancelHidesAtOnceAndTheCallReturnsOnlyAfterTheJob) {
  struct Case {
    const char* name;
    std::function<void(ztest::ModalScene&)> cancel;
  };
  const Case cases[] = {
      {"button", [](ztest::ModalScene& s) { s.System().InjectClick(s.CancelButtonCentre()); }},
      {"close request",
       [](ztest::ModalScene& s) {
         s.System().InjectCloseRequest(ProgressWindow::Active()->Window());
       }},
      {"escape",
       [](ztest::ModalScene& s) {
         s.System().InjectKey(zwin::kVkEscape, true);
         s.System().InjectKey(zwin::kVkEscape, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::ModalScene scene;
    zwin::SimWindowSystem& system = scene.System();
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    // Plain flags are enough here: the steps write them on the UI thread, the same thread that
    // reads them after the call.
    bool disabledWhileShown = false;
    bool hiddenAtOnce = false;
    scene.At(100, [&] {
      // Read before the cancel, since cancelling enables the windows again. The satellite counts
      // too, because the scene names both windows as the application's.
      disabledWhileShown = !system.IsEnabled(scene.Main()) && !system.IsEnabled(scene.Satellite());
      c.cancel(scene);
    });
    scene.At(300, [&] {
      // The window went away with the cancel while the job still runs.
      ProgressWindow* active = ProgressWindow::Active();
      hiddenAtOnce = !active || !system.IsVisible(active->Window());
      // The job sets returned as its last act, so a false value here proves that it was still
      // running.
      hiddenAtOnce = hiddenAtOnce && !returned;
      // Without this the job would spin for ever and the call would never come back.
      release = true;
    });
    const bool result =
        RunBackgroundJobWithProgress(scene.Main(), u"Import", u"Preparing",
                                     [&](std::atomic<bool>& cancel, const ProgressFn& progress) {
                                       // Reports go on without a pause until the cancel flag is
                                       // seen, so the cancel has to get through while progress
                                       // keeps arriving.
                                       for (int32_t i = 0; !cancel; ++i) {
                                         progress(i, 0, nullptr);
                                         std::this_thread::yield();
                                       }
                                       while (!release) std::this_thread::yield();
                                       returned = true;
                                     });
    // A cancelled job gives false even though its function ran to its end.
    EXPECT_FALSE(result);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(disabledWhileShown);
    EXPECT_TRUE(hiddenAtOnce);
    EXPECT_TRUE(system.IsEnabled(scene.Main()));
    EXPECT_TRUE(system.IsEnabled(scene.Satellite()));
    EXPECT_EQ(ProgressWindow::Active(), nullptr);
  }
}

TEST(ProgressWindow, AQuitMetWhileWaitingCancelsAndEndsTheMainLoopAfterwards) {
  ztest::ModalScene scene;
  // The quit arrives while the modal loop is running. The job leaves its loop only on cancel, so
  // the call can return only if the quit raises that flag.
  scene.At(100, [&] { scene.System().Quit(5); });
  std::atomic<bool> sawCancel{false};
  const bool result = RunBackgroundJobWithProgress(
      scene.Main(), u"t", u"s", [&](std::atomic<bool>& cancel, const ProgressFn&) {
        while (!cancel) std::this_thread::yield();
        sawCancel = true;
      });
  EXPECT_FALSE(result);
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(scene.System().IsEnabled(scene.Main()));
  // The modal loop met the quit first; getting 5 here shows that it was passed on to the main loop
  // and not swallowed.
  EXPECT_EQ(scene.System().Run(), 5);
}

TEST(ProgressWindow, JobsEndingByThemselvesOrCancellingThemselves) {
  ztest::ModalScene scene;
  // An empty job counts as completed.
  EXPECT_TRUE(RunBackgroundJobWithProgress(scene.Main(), u"t", u"s", nullptr));
  EXPECT_TRUE(RunBackgroundJobWithProgress(
      scene.Main(), u"t", u"s",
      [](std::atomic<bool>&, const ProgressFn& progress) { progress(1, 1, u"done"); }));
  // A job that throws counts as cancelled, and the window goes.
  EXPECT_FALSE(RunBackgroundJobWithProgress(
      scene.Main(), u"t", u"s",
      [](std::atomic<bool>&, const ProgressFn&) { throw std::runtime_error("broken list"); }));
  EXPECT_EQ(ProgressWindow::Active(), nullptr);
  // The result follows the flag, not who set it: a job that raises cancel itself and then returns
  // normally also gives false.
  EXPECT_FALSE(RunBackgroundJobWithProgress(
      scene.Main(), u"t", u"s",
      [](std::atomic<bool>& cancel, const ProgressFn&) { cancel = true; }));
  EXPECT_TRUE(scene.System().IsEnabled(scene.Main()));
}

TEST(ProgressWindow, ARefusingPoolRunsTheJobOnItsOwnThreadWithTheWindowAlive) {
  ztest::ModalScene scene;
  ThreadPool pool(ThreadPool::Options{4, [](const std::string&) {}});
  // A pool that is already shut down takes no more work, which forces the fallback to a separate
  // thread.
  pool.Shutdown();
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> uiRan{false};
  // Written by the job and read only after the call, which waits for the job to end, so it needs
  // no atomic.
  std::thread::id jobThread;
  // The UI keeps running while the job waits for it: a step of the window loop lets it end.
  scene.At(100, [&] { uiRan = true; });
  // Here 0 means that a progress window was active at 50 ms and -1 that none was; no bar position
  // is read. The step runs before the one at 100 ms although it is queued later, so the job is
  // still waiting then.
  int32_t shownPosition = -1;
  scene.At(50, [&] { shownPosition = ProgressWindow::Active() ? 0 : -1; });
  EXPECT_TRUE(RunBackgroundJobWithProgress(
      scene.Main(), u"t", u"s",
      [&](std::atomic<bool>& cancel, const ProgressFn&) {
        // Were the job run on the UI thread, its wait below would block the very loop that has to
        // run the 100 ms step, and the test would hang.
        jobThread = std::this_thread::get_id();
        while (!uiRan && !cancel) std::this_thread::yield();
      },
      &pool));
  EXPECT_NE(jobThread, ui);
  EXPECT_TRUE(uiRan);
  EXPECT_EQ(shownPosition, 0);
}

TEST(ProgressWindow, DrawsInTheDialogPaletteOfTheDesktopLook) {
  ztest::ModalScene scene;
  for (const bool dark : {false, true}) {
    const DialogPalette palette = DialogPaletteFor(dark);
    SetDialogPaletteForTesting(&palette);
    ProgressWindow window;
    ASSERT_TRUE(window.Create(0, u"t", u""));
    std::vector<uint8_t> bgra;
    window.Render(&bgra);
    // A body pixel between the bar and the button, and the Cancel button's face.
    const auto pixel = [&bgra](int32_t x, int32_t y) {
      // Rows are kProgressWidth pixels of four bytes in the order blue, green, red, alpha. The
      // palette keeps red in the lowest byte, so the bytes 30 20 10 (hex) become 0x302010.
      const size_t i = (static_cast<size_t>(y) * kProgressWidth + x) * 4;
      return static_cast<uint32_t>(bgra[i + 2]) | (static_cast<uint32_t>(bgra[i + 1]) << 8) |
             (static_cast<uint32_t>(bgra[i]) << 16);
    };
    const zwin::ScreenRect button = ProgressWindow::CancelButtonRect();
    EXPECT_EQ(pixel(8, kProgressHeight - 8), palette.background) << dark;
    EXPECT_EQ(pixel(button.left + 4, button.top + 4), palette.button) << dark;
    window.Close();
  }
  // Takes the test palette away again, so that later tests in this process are not drawn with it.
  SetDialogPaletteForTesting(nullptr);
}

TEST(ProgressWindow, EachPaintShowsTheWindowAsItIsNowOverTheLastFrame) {
  ztest::ModalScene scene;
  ProgressWindow window;
  ASSERT_TRUE(window.Create(scene.Main(), u"标题", u"开始"));
  struct Step {
    int32_t done;
    int32_t total;
    const char16_t* text;
  };
  // The marquee's segment, a full bar, then a short one and a shorter text: nothing of a frame
  // before may stay.
  const Step steps[] = {{0, 0, u"a long status text that fills the line"},
                        {10, 10, u"全部"},
                        {1, 10, u"x"},
                        {0, 0, u""}};
  for (const Step& s : steps) {
    window.Update(s.done, s.total, s.text);
    // Frames from earlier steps are dropped first; otherwise the last one could pass for the
    // result of this paint.
    scene.System().ClearFrames();
    scene.System().Invalidate(window.Window());
    scene.System().PumpOnce();
    const std::vector<zwin::SimWindowSystem::Frame> frames = scene.System().Frames();
    ASSERT_FALSE(frames.empty()) << s.done << "/" << s.total;
    const zwin::SimWindowSystem::Frame& shown = frames.back();
    ASSERT_EQ(shown.window, window.Window());
    std::vector<uint8_t> expected;
    // The reference is drawn whole into a fresh buffer, so anything a paint left over from the
    // frame before shows up as a difference.
    window.Render(&expected);
    EXPECT_TRUE(shown.bgra == expected) << s.done << "/" << s.total;
  }
  window.Close();
}

// A paint where only the bar moved (a marquee step, a new count) hands over the bar alone; a new
// text or a hot button repaints the whole window. Every frame equals the window drawn whole.
TEST(ProgressWindow, APaintWhereOnlyTheBarMovedHandsOverTheBarAlone) {
  ztest::ModalScene scene;
  ProgressWindow window;
  ASSERT_TRUE(window.Create(scene.Main(), u"标题", u"开始"));
  // In window pixels: the bar is 16 high, from 42 to 58 below the caption, and inset equally on
  // both sides. A change to the window's layout has to be repeated here.
  const zwin::ScreenRect bar{ProgressWindow::kInset, kDialogCaptionHeight + 42,
                             kProgressWidth - ProgressWindow::kInset, kDialogCaptionHeight + 58};
  struct Step {
    const char* name;
    std::function<void()> change;
    bool barOnly;
  };
  // The steps build on each other. The first paint has no earlier frame to build on, and a text is
  // compared by content, so setting the same words again still moves only the bar. The last step
  // relies on the pointer left over Cancel by the one before: the button stays hot, so nothing but
  // the bar changes.
  const Step steps[] = {
      {"first paint", [] {}, false},
      {"a count", [&] { window.Update(3, 10, nullptr); }, true},
      {"the same text again", [&] { window.Update(4, 10, u"开始"); }, true},
      {"a marquee step",
       [&] {
         // A total of 0 starts the marquee, and moving the virtual clock by one step length makes
         // its segment advance.
         window.Update(0, 0, nullptr);
         scene.System().Advance(kProgressMarqueeStepMs);
       },
       true},
      {"a new text", [&] { window.Update(5, 10, u"五个"); }, false},
      {"the pointer over Cancel", [&] { scene.System().InjectMove(scene.CancelButtonCentre()); },
       false},
      {"a count with the pointer still there", [&] { window.Update(6, 10, nullptr); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    scene.System().ClearFrames();
    step.change();
    scene.System().Invalidate(window.Window());
    scene.System().PumpOnce();
    const std::vector<zwin::SimWindowSystem::Frame> frames = scene.System().Frames();
    ASSERT_FALSE(frames.empty());
    const zwin::SimWindowSystem::Frame& shown = frames.back();
    ASSERT_EQ(shown.window, window.Window());
    // An empty damage list stands for the whole window; a partial paint names exactly one
    // rectangle.
    if (step.barOnly) {
      ASSERT_EQ(shown.damage.size(), 1u);
      EXPECT_EQ(shown.damage[0].left, bar.left);
      EXPECT_EQ(shown.damage[0].top, bar.top);
      EXPECT_EQ(shown.damage[0].right, bar.right);
      EXPECT_EQ(shown.damage[0].bottom, bar.bottom);
    } else {
      EXPECT_TRUE(shown.damage.empty());
    }
    std::vector<uint8_t> expected;
    window.Render(&expected);
    // Compared in full for bar-only paints too: the frame still holds the complete picture, and
    // the damage only tells which part is new.
    EXPECT_TRUE(shown.bgra == expected);
  }
  window.Close();
}
