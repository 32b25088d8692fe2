// What the built-in skin's main window costs to draw. The CPU of this process over 10 s of a
// playing track (the spectrum on, the tick at 33 ms) against the same window paused for the same
// time, on the X display of DISPLAY (Xvfb) through the GPU backend: at most 10x. And one frame in
// which only the time and the seek thumb changed, presented off-screen, against a whole frame of
// the same window: at most 0.25x. One frame in which only the spectrum changed (about 2 % of the
// window's pixels) against a whole frame of the same window: at most 0.15x (and the present of
// such a frame alone, without building it, for the renderer's share). And the wake-ups of the
// thread that runs the window's loop, a second, with a paused track against no track at all: at
// most 1.0x. And one track change in the window against one spectrum-only frame: at most 20x,
// and at most 30 ms of the UI thread's CPU.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "lib/text/Utf.h"
#include "platform/gpu/GlContext.h"
#include "platform/sys/Clock.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/painters/PainterScale.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "support/ToneSamples.h"
#include "windows/MainSkinWindow.h"
#include "windows/MainWindowHost.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRunSeconds = 10;

// Mesa's software rasteriser set up as the program sets it up, before any thread starts.
const bool kSoftwareRenderer = zgpu::GlContext::PrepareEnvironment();

fs::path BuiltinSkin() {
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  return fs::path(std::string(exe, static_cast<size_t>(n))).parent_path() / "skins" /
         "kelvaro-ink-jade";
}

// An off-screen target that keeps nothing of a frame but how many pixels it was handed.
class CountingTarget final : public zgpu::RenderTargetHost {
 public:
  CountingTarget(int32_t w, int32_t h, bool whole) : width_(w), height_(h), whole_(whole) {}
  bool Alive() const override { return true; }
  void Invalidate() override {}
  bool ClientSize(int32_t* w, int32_t* h) const override {
    *w = width_;
    *h = height_;
    return true;
  }
  bool NeedsWholeFrame() const override { return whole_; }
  void TakeFrame(const zgpu::RenderFrameView& frame) override {
    ++frames;
    int64_t p = int64_t{frame.width} * frame.height;
    if (frame.damageCount > 0) {
      p = 0;
      for (int32_t i = 0; i < frame.damageCount; ++i) {
        const zgpu::FrameRect& r = frame.damage[i];
        p += int64_t{r.right - r.left} * (r.bottom - r.top);
      }
    }
    pixels += p;
  }
  int64_t frames = 0;
  int64_t pixels = 0;

 private:
  int32_t width_;
  int32_t height_;
  bool whole_;
};

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A track as the window sees it: playing or paused on the clock, a tone whose loudness swells.
class TrackHost final : public MainWindowHost {
 public:
  explicit TrackHost(zsys::Clock& clock) : clock_(clock) {}
  SkinSet* Skin() override { return &skin; }
  MainWindowPlayback Playback() override {
    MainWindowPlayback pb;
    if (!open) return pb;
    pb.state = paused ? 2 : 1;
    pb.open = true;
    pb.duration = duration;
    pb.path = path;
    pb.position = positionMs >= 0 ? positionMs / 1000.0
                                  : static_cast<double>(clock_.NowMs() - startMs) / 1000.0;
    return pb;
  }
  // A paused track hands the analyser the same samples again.
  int32_t ReadVisSamples(float* dst, int32_t count, double* rate) override {
    const double t = static_cast<double>(paused ? positionMs : clock_.NowMs()) / 1000.0;
    return ztest::FillToneSamples(dst, count, t, rate);
  }
  void FillTextFacts(MainWindowTextFacts& facts) override {
    facts.nowPlayingTitle = title;
    facts.title = title;
    facts.artist = artist;
  }
  std::u16string NowPlayingTitleText() override { return title; }

  SkinSet skin;
  std::u16string title = u"Tone";
  std::u16string artist = u"Bench";
  std::u16string path;  // a file that exists, for the window's check of the track's place
  bool paused = false;
  bool open = true;  // false: no track at all
  double duration = 240;
  int64_t startMs = 0;
  int64_t positionMs = -1;  // set: the position stands there

 private:
  zsys::Clock& clock_;
};

// The window's CPU while it plays, then while it rests, each over kRunSeconds of its own loop.
void BM_PlayingAgainstPausedCpu(benchmark::State& state) {
  if (!zwin::X11WindowSystem::Available(nullptr)) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  for (auto _ : state) {
    zsys::SteadyClock clock;
    zsys::ScopedClock clockScope(clock);
    zwin::X11WindowSystem system(clock);
    zwin::ScopedWindowSystem scope(system);
    TrackHost host(clock);
    if (!host.skin.Load(Utf8ToWide(BuiltinSkin().string()))) {
      state.SkipWithError("the built-in skin is not beside the benchmark");
      return;
    }
    host.path = Utf8ToWide((BuiltinSkin() / "theme.css").string());
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    MainSkinWindow window(system, host);
    int64_t frames = 0;
    window.SetFramePresented([&] { ++frames; });
    host.startMs = clock.NowMs();
    window.Create();
    // The program's own loop, ended from outside after the time.
    const auto run = [&](int seconds) {
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        system.Quit(0);
      });
      system.Run();
      stopper.join();
    };
    run(2);  // the GPU backend starts, the first frames settle
    double before = ProcessCpuMs();
    run(kRunSeconds);
    const double playing = ProcessCpuMs() - before;
    host.paused = true;
    host.positionMs = clock.NowMs() - host.startMs;
    run(1);
    before = ProcessCpuMs();
    run(kRunSeconds);
    const double paused = ProcessCpuMs() - before;
    state.counters["cpu_playing_ms"] = playing;
    state.counters["cpu_paused_ms"] = paused;
    state.counters["ratio"] = paused > 0 ? playing / paused : 0;
    state.counters["frames_painted"] = static_cast<double>(frames);
    state.counters["software_gl"] = kSoftwareRenderer ? 1 : 0;
    system.Destroy(window.Hwnd());
    system.PumpOnce();
  }
}
BENCHMARK(BM_PlayingAgainstPausedCpu)->Iterations(1)->Unit(benchmark::kSecond);

// How often this thread slept and was woken since it started, and with preemptions added.
int64_t ThreadSwitches(bool withPreemptions) {
  int64_t total = 0;
  if (FILE* f = std::fopen("/proc/thread-self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      long long n = 0;
      if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1 ||
          (withPreemptions && std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1))
        total += n;
    }
    std::fclose(f);
  }
  return total;
}

// Paints the window until a frame reached the target: the GPU backend starts in the background.
// False when it did not start within 30 s.
bool AwaitBackend(MainSkinWindow& window, const CountingTarget& target, int32_t w, int32_t h) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!window.PaintCssGpuFrame(w, h) || target.frames == 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What changes between the frames of a benchmark.
enum class FrameChange {
  TimeAndThumb,  // a second later: the time and the seek thumb move, the spectrum is off
  Spectrum,      // 33 ms later at a standing position: only the spectrum moves
};

// One frame of the main window after the last, built and presented off-screen; whole when the
// target lost its pixels. Without drawing, the present takes the built scene and draws nothing,
// so only the window's own work of the frame (tick facts, layout, scene building) is measured.
// With presentOnly, two frames are built once and presented in turn: the cost of presenting alone.
void PresentFrames(benchmark::State& state, FrameChange change, bool whole, bool draw = true,
                   bool presentOnly = false) {
  zsys::VirtualClock clock;
  zsys::ScopedClock clockScope(clock);
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  TrackHost host(clock);
  if (!host.skin.Load(Utf8ToWide(BuiltinSkin().string()))) {
    state.SkipWithError("the built-in skin is not beside the benchmark");
    return;
  }
  if (change == FrameChange::TimeAndThumb) host.skin.runtime.SetVisualState("main.vis", 0);
  host.duration = 60;  // the thumb moves a few pixels a second
  host.positionMs = change == FrameChange::TimeAndThumb ? 0 : 20000;
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  MainSkinWindow window(system, host);
  window.Create();
  int32_t w = 0;
  int32_t h = 0;
  system.GetClientSize(window.Hwnd(), &w, &h);
  auto target = std::make_shared<CountingTarget>(w, h, whole);
  std::vector<WindowRenderScene> kept;  // the frames presented in turn
  bool keep = false;
  window.SetPresentFn([&](zwin::WindowHandle, WindowRenderScene& scene, bool immediate) {
    if (keep) kept.push_back(scene);
    if (!draw) {
      ++target->frames;
      return true;
    }
    return RenderBackendManager::Instance().Present(target, scene, immediate);
  });
  if (!AwaitBackend(window, *target, w, h)) {
    state.SkipWithError("the GPU backend did not start");
    return;
  }
  const auto next = [&] {
    if (change == FrameChange::TimeAndThumb) {
      host.positionMs = (host.positionMs + 1000) % 50000;
    } else {
      clock.AdvanceMs(33);
    }
    window.PaintCssGpuFrame(w, h);
  };
  if (presentOnly) {
    keep = true;
    while (kept.size() < 2) next();
    keep = false;
  }
  target->frames = target->pixels = 0;
  const int64_t switches = ThreadSwitches(true);
  const uint64_t allocations = g_allocations.load();
  size_t turn = 0;
  for (auto _ : state) {
    if (presentOnly) {
      RenderBackendManager::Instance().Present(target, kept[turn++ % 2], false);
    } else {
      next();
    }
  }
  const double iterations = double(std::max<int64_t>(state.iterations(), 1));
  state.counters["allocs_per_frame"] = double(g_allocations.load() - allocations) / iterations;
  state.counters["frames"] = static_cast<double>(target->frames);
  state.counters["pixels_per_frame"] =
      target->frames ? static_cast<double>(target->pixels) / target->frames : 0;
  state.counters["window_pixels"] = static_cast<double>(int64_t{w} * h);
  // How often the drawing thread slept (waiting for the rasteriser) or was preempted, a frame.
  state.counters["switches_per_frame"] = double(ThreadSwitches(true) - switches) / iterations;
  RenderBackendManager::Instance().DropSurface(target.get());
}

void BM_TimeAndThumbFrame(benchmark::State& state) {
  PresentFrames(state, FrameChange::TimeAndThumb, false);
}
BENCHMARK(BM_TimeAndThumbFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The baseline: the same window drawn whole each frame.
void BM_WholeFrame(benchmark::State& state) {
  PresentFrames(state, FrameChange::TimeAndThumb, true);
}
BENCHMARK(BM_WholeFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_SpectrumFrame(benchmark::State& state) {
  PresentFrames(state, FrameChange::Spectrum, false);
}
BENCHMARK(BM_SpectrumFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The present alone of a spectrum-only frame: two frames built once, presented in turn.
void BM_SpectrumPresent(benchmark::State& state) {
  PresentFrames(state, FrameChange::Spectrum, false, true, true);
}
BENCHMARK(BM_SpectrumPresent)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Its baseline: the same window, the spectrum on, drawn whole each frame.
void BM_WholeSpectrumFrame(benchmark::State& state) {
  PresentFrames(state, FrameChange::Spectrum, true);
}
BENCHMARK(BM_WholeSpectrumFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The window's own share of those frames: the scene built, nothing drawn.
void BM_SpectrumFrameSceneOnly(benchmark::State& state) {
  PresentFrames(state, FrameChange::Spectrum, false, false);
}
BENCHMARK(BM_SpectrumFrameSceneOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_TimeAndThumbFrameSceneOnly(benchmark::State& state) {
  PresentFrames(state, FrameChange::TimeAndThumb, false, false);
}
BENCHMARK(BM_TimeAndThumbFrameSceneOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// This thread's CPU time so far, in microseconds.
double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The UI thread's CPU of one track change (a new title and artist never shown before, the
// position back at 0, the spectrum running), built and presented off-screen, against one frame
// in which only the spectrum moved: at most 20x, and at most 30 ms a change.
void BM_TrackChangeAgainstSpectrumFrame(benchmark::State& state) {
  constexpr int kSpectrumFrames = 300;
  constexpr int kChanges = 60;
  zsys::VirtualClock clock;
  zsys::ScopedClock clockScope(clock);
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  TrackHost host(clock);
  if (!host.skin.Load(Utf8ToWide(BuiltinSkin().string()))) {
    state.SkipWithError("the built-in skin is not beside the benchmark");
    return;
  }
  host.duration = 5;  // a short track: the seek fill moves every frame
  SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
  MainSkinWindow window(system, host);
  window.Create();
  int32_t w = 0;
  int32_t h = 0;
  system.GetClientSize(window.Hwnd(), &w, &h);
  auto target = std::make_shared<CountingTarget>(w, h, false);
  window.SetPresentFn([&](zwin::WindowHandle, WindowRenderScene& scene, bool immediate) {
    return RenderBackendManager::Instance().Present(target, scene, immediate);
  });
  if (!AwaitBackend(window, *target, w, h)) {
    state.SkipWithError("the GPU backend did not start");
    return;
  }
  int track = 0;
  const auto change = [&] {
    ++track;
    host.title = u"Track number " + Utf8ToWide(std::to_string(track)) + u" of the bench";
    host.artist = u"Artist " + Utf8ToWide(std::to_string(track));
    host.startMs = clock.NowMs();
    clock.AdvanceMs(33);
    window.PaintCssGpuFrame(w, h);
  };
  const auto spectrum = [&] {
    clock.AdvanceMs(33);
    window.PaintCssGpuFrame(w, h);
  };
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) spectrum();
    double before = ThreadCpuUs();
    for (int i = 0; i < kSpectrumFrames; ++i) {
      // The track stands still, so only the spectrum moves.
      host.positionMs = 2000;
      spectrum();
    }
    const double frameUs = (ThreadCpuUs() - before) / kSpectrumFrames;
    host.positionMs = -1;
    double changes = 0;
    for (int i = 0; i < kChanges; ++i) {
      before = ThreadCpuUs();
      change();
      changes += ThreadCpuUs() - before;
      for (int k = 0; k < 5; ++k) spectrum();  // the track plays on between changes
    }
    const double changeUs = changes / kChanges;
    state.counters["spectrum_frame_us"] = frameUs;
    state.counters["track_change_us"] = changeUs;
    state.counters["ratio"] = frameUs > 0 ? changeUs / frameUs : 0;
  }
  RenderBackendManager::Instance().DropSurface(target.get());
}
BENCHMARK(BM_TrackChangeAgainstSpectrumFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The wake-ups a second (sleeps ended, preemptions left out) of the thread running the window's
// loop on the X display of DISPLAY: a paused track, then no track at all, each over kRunSeconds
// after a second to settle. Also that thread's CPU per wake-up and its SDL pumps a second.
void BM_PausedAgainstIdleWakeups(benchmark::State& state) {
  if (!zwin::X11WindowSystem::Available(nullptr)) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  for (auto _ : state) {
    zsys::SteadyClock clock;
    zsys::ScopedClock clockScope(clock);
    zwin::X11WindowSystem system(clock);
    zwin::ScopedWindowSystem scope(system);
    TrackHost host(clock);
    if (!host.skin.Load(Utf8ToWide(BuiltinSkin().string()))) {
      state.SkipWithError("the built-in skin is not beside the benchmark");
      return;
    }
    host.path = Utf8ToWide((BuiltinSkin() / "theme.css").string());
    SetPainterScaler([](int32_t length) { return ScaleForMainWindow(length); });
    MainSkinWindow window(system, host);
    host.paused = true;
    host.positionMs = 20000;
    window.Create();
    const auto run = [&](int seconds) {
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        system.Quit(0);
      });
      system.Run();
      stopper.join();
    };
    run(3);  // the GPU backend starts, the first frames settle
    struct Rest {
      double wakeups = 0;  // a second
      double cpuUsPerWake = 0;
      double sdlPumps = 0;  // a second
    };
    const auto rest = [&] {
      const int64_t switches = ThreadSwitches(false);
      const double cpu = ThreadCpuUs();
      const uint64_t pumps = system.SdlPumps();
      run(kRunSeconds);
      Rest r;
      const int64_t wakes = ThreadSwitches(false) - switches;
      r.wakeups = double(wakes) / kRunSeconds;
      r.cpuUsPerWake = wakes > 0 ? (ThreadCpuUs() - cpu) / double(wakes) : 0;
      r.sdlPumps = double(system.SdlPumps() - pumps) / kRunSeconds;
      return r;
    };
    const Rest pausedRest = rest();
    const double paused = pausedRest.wakeups;
    host.open = false;
    run(1);
    const Rest idleRest = rest();
    const double idle = idleRest.wakeups;
    state.counters["paused_wakeups_per_s"] = paused;
    state.counters["idle_wakeups_per_s"] = idle;
    state.counters["paused_cpu_us_per_wakeup"] = pausedRest.cpuUsPerWake;
    state.counters["idle_cpu_us_per_wakeup"] = idleRest.cpuUsPerWake;
    state.counters["paused_sdl_pumps_per_s"] = pausedRest.sdlPumps;
    state.counters["ratio"] = idle > 0 ? paused / idle : 0;
    system.Destroy(window.Hwnd());
    system.PumpOnce();
  }
}
BENCHMARK(BM_PausedAgainstIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
