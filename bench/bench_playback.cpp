// The playback UI refresh: 10,000 RefreshPlaybackUi calls of the controller against the same
// number of bare window invalidations, with the heap allocations each run makes (the refresh only
// invalidates and sets flags, so it allocates nothing). The next-track command: from the command to
// the first frames the engine writes for a local FLAC, against the Player's own open and start of
// the same file, on a simulated device in real time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "AllocationCount.h"
#include "BenchTracks.h"
#include "BenchWrappedOutput.h"
#include "app/playback/PlaybackController.h"
#include "app/playback/PlayerTransport.h"
#include "engine/AudioOut.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace {

constexpr int kCalls = 10000;

struct Rig {
  Rig() {
    system.RegisterClass({"bench", false});
    zwin::WindowParams p;
    p.className = "bench";
    window = system.Create(p, std::make_shared<zwin::WindowHandler>());
    system.Show(window, zwin::ShowCommand::Show);
  }
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system{clock};
  zwin::WindowHandle window = 0;
};

// The application as the refresh reaches it: both windows shown, invalidation on the window.
class Host final : public PlaybackHost, public PlaybackBrowsing, public PlaybackDialogs {
 public:
  explicit Host(Rig& rig) : rig_(rig) {}
  bool HasMainWindow() override { return true; }
  bool MainWindowVisible() override { return rig_.system.IsVisible(rig_.window); }
  void InvalidateWindows() override { rig_.system.Invalidate(rig_.window); }
  bool Submit(const char*, std::function<void()>) override { return false; }
  bool PostToMain(uint32_t, uint64_t, int64_t) override { return false; }
  void Log(const std::string&) override {}
  void ShowMessage(const std::u16string&, const std::u16string&, PlaybackBoxIcon) override {}

 private:
  Rig& rig_;
};

void BM_RefreshPlaybackUi(benchmark::State& state) {
  Rig rig;
  Host host(rig);
  Player player;
  PlayerTransport transport(player);
  PlayQueue queue;
  PlaybackController controller(queue, transport, host, host, host);
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load();
    for (int i = 0; i < kCalls; ++i) controller.RefreshPlaybackUi();
    allocations += g_allocations.load() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_RefreshPlaybackUi);

void BM_BareInvalidate(benchmark::State& state) {
  Rig rig;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = g_allocations.load();
    for (int i = 0; i < kCalls; ++i) rig.system.Invalidate(rig.window);
    allocations += g_allocations.load() - before;
  }
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_BareInvalidate);

using Steady = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::microseconds(100);

// A WASAPI output on the simulated device that notes the time of its first write once armed.
class FirstWriteOutput final : public WrappedOutput {
 public:
  static inline std::atomic<bool> armed{false};
  static inline std::atomic<int64_t> firstWriteNs{0};

  bool Write(const void* data, int32_t bytes) override {
    if (armed.exchange(false)) firstWriteNs.store(Steady::now().time_since_epoch().count());
    return WrappedOutput::Write(data, bytes);
  }
};

struct DeviceRig {
  DeviceRig() {
    zaudio::SimEndpointConfig cfg;
    cfg.mixFormat = zaudio::WaveFormat::Pcm(44100, 2, 16);
    ep = zaudio::SimEndpoint::Create(cfg);
    ep->SetCaptureEnabled(false);
    devices.Add(ep);
    AudioOut::SetFactory([](int32_t) { return std::make_unique<FirstWriteOutput>(); });
  }
  ~DeviceRig() { AudioOut::SetFactory({}); }
  std::shared_ptr<zaudio::SimEndpoint> ep;
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scoped{devices};
};

const std::u16string& TrackA() {
  static const std::u16string p = Utf8ToWide(
      bench::GeneratedFlac("zelvo-bench-next-a.flac", 30, "anoisesrc=c=pink:r=44100:a=0.3:s=7"));
  return p;
}
const std::u16string& TrackB() {
  static const std::u16string p = Utf8ToWide(
      bench::GeneratedFlac("zelvo-bench-next-b.flac", 30, "anoisesrc=c=pink:r=44100:a=0.3:s=8"));
  return p;
}

// Arms the marker, runs fn and waits for the first write after it; the milliseconds in between.
template <typename F>
double MsToFirstWrite(F&& fn) {
  FirstWriteOutput::firstWriteNs.store(0);
  FirstWriteOutput::armed.store(true);
  const int64_t start = Steady::now().time_since_epoch().count();
  fn();
  while (FirstWriteOutput::firstWriteNs.load() == 0) std::this_thread::sleep_for(kPoll);
  return static_cast<double>(FirstWriteOutput::firstWriteNs.load() - start) / 1e6;
}

// The Player alone: open and start of the next file after a stop.
void BM_PlayerOpenStart(benchmark::State& state) {
  DeviceRig rig;
  Player player;
  player.Engine()->consoleQuiet.store(true);
  double totalMs = 0;
  for (auto _ : state) {
    player.Close();
    totalMs += MsToFirstWrite([&] {
      player.Open(TrackB());
      player.Play();
    });
  }
  player.Shutdown(3000);
  state.counters["ms_to_first_write"] = totalMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayerOpenStart)->UseRealTime()->Unit(benchmark::kMillisecond);

// The Player's own stop of a playing file, open and start of the next: what the command's full
// restart does without the controller around it.
void BM_PlayerStopOpenStart(benchmark::State& state) {
  DeviceRig rig;
  Player player;
  player.Engine()->consoleQuiet.store(true);
  double totalMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    player.Close();
    MsToFirstWrite([&] {
      player.Open(TrackA());
      player.Play();
    });
    state.ResumeTiming();
    totalMs += MsToFirstWrite([&] {
      player.Engine()->Stop(-1);
      player.Open(TrackB());
      player.Play();
    });
  }
  player.Shutdown(3000);
  state.counters["ms_to_first_write"] = totalMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayerStopOpenStart)->UseRealTime()->Unit(benchmark::kMillisecond);

// The next-track command while the first file plays (no crossfade, no gapless: a new start).
void BM_NextTrackCommand(benchmark::State& state) {
  DeviceRig rig;
  Rig windows;
  Host host(windows);
  Player player;
  player.Engine()->consoleQuiet.store(true);
  player.Engine()->gaplessEnabled.store(false);
  player.Engine()->trackCrossfadeEnabled.store(false);
  PlayerTransport transport(player);
  PlayQueue queue;
  PlaybackController controller(queue, transport, host, host, host);
  double totalMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    queue.SetTemporaryList({TrackA(), TrackB()}, 0, PlayMode::Sequential);
    MsToFirstWrite([&] { controller.PlayAtIndex(0, 1); });
    state.ResumeTiming();
    totalMs += MsToFirstWrite([&] { controller.PlayNext(); });
  }
  player.Shutdown(3000);
  state.counters["ms_to_first_write"] = totalMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NextTrackCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
