// Background jobs with the progress window: a job reporting its progress 100,000 times against
// the same job never reporting, in the same run (reports are coalesced: the UI takes the latest
// once per round). Target: at most 1.1x.
// The progress window: a paint after each move of the bar, with its allocations. The window
// draws into the canvas it keeps: no paint allocates a frame (49 allocations a paint, all the
// text's; a fresh frame and its copy made it 51, and 8x the time).
// The dialog kit: painting the equalizer dialog against one label of its size (at most 20x, with
// the frame's bytes and the allocations of a paint), and a 240-step slider drag in it against 240
// bare band-gain calls (at most 5x).
// The settings dialog: opening it to its first frame against opening the About box (at most 4x),
// and a page switch of 24 controls in four groups against showing a page of one group (at most
// 10x).
// The message box: a megabyte's text shows its box within 100 ms (it lays out only the start the
// screen can show; laying out the whole froze the window for 1.5 s).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "AllocationCount.h"
#include "BenchDialog.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/BackgroundJob.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/EqDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/ProgressWindow.h"
#include "dialogs/SettingsDialog.h"
#include "engine/Crossfeed.h"
#include "engine/Equalizer.h"
#include "foundation/ThreadPool.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace {

constexpr int32_t kSteps = 100000;
constexpr int kWorkPerStep = 200;

// Arg 0: the job never reports; arg 1: it reports every step.
void BM_ProgressJob(benchmark::State& state) {
  const bool report = state.range(0) != 0;
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  ThreadPool pool(ThreadPool::Options{4, [](const std::string&) {}});
  uint64_t sink = 0;
  for (auto _ : state) {
    const bool done = skinapp::RunBackgroundJobWithProgress(
        0, u"bench", u"",
        [&](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
          uint64_t h = 1469598103934665603ull;
          for (int32_t i = 0; i < kSteps && !cancel; ++i) {
            for (int k = 0; k < kWorkPerStep; ++k)
              h = (h ^ static_cast<uint64_t>(k + i)) * 1099511628211ull;
            if (report) progress(i, kSteps, nullptr);
          }
          sink += h;
        },
        &pool);
    benchmark::DoNotOptimize(done);
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ProgressJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A paint of the progress window after each report of a long job (the bar moves every time).
void BM_ProgressWindowPaint(benchmark::State& state) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  ProgressWindow window;
  if (!window.Create(0, u"Opening files", u"Reading the files")) {
    state.SkipWithError("no progress window");
    return;
  }
  constexpr int32_t kTotal = 1000;
  int32_t done = 0;
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    done = done % kTotal + 1;
    window.Update(done, kTotal, nullptr);
    system.PumpOnce();
    system.ClearFrames();
  }
  state.counters["allocs_per_paint"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  window.Close();
}
BENCHMARK(BM_ProgressWindowPaint)->Unit(benchmark::kMicrosecond);

// ---- the dialog kit

class BenchEqHost final : public EqDialogHost {
 public:
  Equalizer eq;
  Crossfeed crossfeed;
  Equalizer& Eq() override { return eq; }
  Crossfeed& CrossfeedStage() override { return crossfeed; }
  void SaveSession() override {}
};

// One label as large as the equalizer dialog, the baseline of a paint.
class OneLabel final : public DialogWindow {
 public:
  OneLabel(int32_t w, int32_t h) : DialogWindow("label", u"bench", w, h - kDialogCaptionHeight) {}

 protected:
  void OnInit() override {
    Add(std::make_unique<DialogLabel>(1, DialogRect{0, 0, WindowWidth(), WindowHeight()},
                                      u"均衡器 Equalizer"));
  }
};

// Arg 0: one label; arg 1: the equalizer dialog (35 controls). Target: at most 20x.
void BM_PaintDialog(benchmark::State& state) {
  BenchEqHost host;
  EqDialog eq(host);
  OneLabel label(eq.WindowWidth(), eq.WindowHeight());
  DialogWindow& dialog = state.range(0) ? static_cast<DialogWindow&>(eq) : label;
  bench::InsideDialog(dialog, [&] {
    std::vector<uint8_t> bgra;
    int32_t w = 0;
    int32_t h = 0;
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
      dialog.Render(&bgra, &w, &h);
      benchmark::DoNotOptimize(bgra.data());
    }
    state.counters["controls"] = static_cast<double>(dialog.Controls().size());
    state.counters["frame_bytes"] = static_cast<double>(bgra.size());
    state.counters["allocs_per_paint"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  });
}
BENCHMARK(BM_PaintDialog)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arg 0: 240 bare band-gain calls; arg 1: a 240-step drag of a band slider in the equalizer
// dialog (each step sets the gain, writes the label, syncs the dialog). Target: at most 5x.
void BM_SliderDrag(benchmark::State& state) {
  BenchEqHost host;
  // As while playing: every gain change designs the filters for the stream.
  host.eq.Configure(44100, 2);
  EqDialog eq(host);
  constexpr int32_t kSteps = 240;
  if (state.range(0) == 0) {
    for (auto _ : state) {
      for (int32_t p = 1; p <= kSteps; ++p)
        host.eq.SetBandGain(3, static_cast<float>(EqPositionToGain(p)));
    }
    return;
  }
  bench::InsideDialog(eq, [&] {
    auto* slider = eq.FindAs<DialogSlider>(kEqFirstBandSliderId + 3);
    for (auto _ : state) {
      slider->SetPosition(0);
      zwin::MouseEvent e;
      e.button = zwin::MouseButton::Left;
      e.kind = zwin::MouseKind::Down;
      e.client = slider->PointOf(0);
      eq.HandleMouse(e);
      e.kind = zwin::MouseKind::Move;
      for (int32_t p = 1; p <= kSteps; ++p) {
        e.client = slider->PointOf(p);
        eq.HandleMouse(e);
      }
      e.kind = zwin::MouseKind::Up;
      eq.HandleMouse(e);
    }
  });
}
BENCHMARK(BM_SliderDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- the settings dialog

class BenchSettingsHost final : public SettingsDialogHost {
 public:
  AppSettings settings;
  const AppSettings& CurrentSettings() override { return settings; }
  void ApplySettings(const AppSettings&) override {}
  bool PlaybackActive() override { return true; }  // the standard rates, no device probe
  bool RegisterDesktopEntry(std::string*) override { return false; }
  bool RegisterFileTypes(std::string*) override { return false; }
};

// Arg 0: the About box; arg 1: the settings dialog. Each is made, opened on the headless window
// system, drawn once and closed. Target: at most 4x.
void BM_OpenToFirstFrame(benchmark::State& state) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  struct Driver : zwin::WindowHandler {
    void OnTimer(zwin::WindowHandle, uint64_t) override {
      DialogWindow* d = DialogWindow::Active();
      if (!d) return;
      std::vector<uint8_t> bgra;
      int32_t w = 0;
      int32_t h = 0;
      d->Render(&bgra, &w, &h);
      benchmark::DoNotOptimize(bgra.data());
      d->End(kDialogCancel);
    }
  };
  system.RegisterClass({"bench", false});
  zwin::WindowParams params;
  params.className = "bench";
  params.rect = {0, 0, 1, 1};
  const zwin::WindowHandle driver = system.Create(params, std::make_shared<Driver>());
  system.SetTimer(driver, 1, 1);
  BenchSettingsHost host;
  for (auto _ : state) {
    if (state.range(0)) {
      SettingsDialog::Show(host, 0);
    } else {
      ShowAboutDialog(0);
    }
  }
}
BENCHMARK(BM_OpenToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arg 0: showing the skin page (one group of 5 controls); arg 1: showing the general page
// (compaction and layout of 24 controls in four groups). Target: at most 10x.
void BM_SettingsPageSwitch(benchmark::State& state) {
  BenchSettingsHost host;
  SettingsDialog dialog(host, 0);
  const int page = state.range(0) ? 0 : 2;
  bench::InsideDialog(dialog, [&] {
    for (auto _ : state) dialog.ShowPage(page);
  });
}
BENCHMARK(BM_SettingsPageSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Arg 0: a message box of a sentence; arg 1: one of a megabyte of words (a script's error), which
// the box cuts to what fits the screen. Each is shown on the headless window system, drawn once
// and answered. Target: the megabyte's box is on the screen within 100 ms.
void BM_MessageBoxToFirstFrame(benchmark::State& state) {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  struct Driver : zwin::WindowHandler {
    void OnTimer(zwin::WindowHandle, uint64_t) override {
      DialogWindow* d = DialogWindow::Active();
      if (!d) return;
      std::vector<uint8_t> bgra;
      int32_t w = 0;
      int32_t h = 0;
      d->Render(&bgra, &w, &h);
      benchmark::DoNotOptimize(bgra.data());
      d->End(kMessageBoxOk);
    }
  };
  system.RegisterClass({"bench", false});
  zwin::WindowParams params;
  params.className = "bench";
  params.rect = {0, 0, 1, 1};
  const zwin::WindowHandle driver = system.Create(params, std::make_shared<Driver>());
  system.SetTimer(driver, 1, 1);
  std::u16string text = u"The file could not be read.";
  if (state.range(0)) {
    text.clear();
    while (text.size() < (1u << 20)) text += u"the script failed here ";
  }
  const MessageBoxRequest request{text, u"Zelvo", MessageBoxIcon::Error, MessageBoxButtons::Ok};
  for (auto _ : state) benchmark::DoNotOptimize(ShowMessageBox(0, request));
}
BENCHMARK(BM_MessageBoxToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
