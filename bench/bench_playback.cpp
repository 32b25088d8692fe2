// The playback UI refresh: 10,000 RefreshPlaybackUi calls of the controller against the same
// number of bare window invalidations, with the heap allocations each run makes (the refresh only
// invalidates and sets flags, so it allocates nothing).
#include <benchmark/benchmark.h>

#include <memory>

#include "AllocationCount.h"
#include "app/PlaybackController.h"
#include "app/PlayerTransport.h"
#include "engine/Player.h"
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

}  // namespace
