// The dock group: MoveMainWindow with three docked satellites per mouse move against a bare
// batched move of the same four rectangles, both in the headless window system.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/window/sim/SimWindowSystem.h"
#include "windows/DockGroup.h"

namespace {

struct Group {
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system{clock};
  std::shared_ptr<zwin::WindowHandler> handler = std::make_shared<zwin::WindowHandler>();
  zwin::WindowHandle windows[4] = {};

  Group() {
    system.RegisterClass({"bench", false});
    const zwin::ScreenRect rects[4] = {
        {400, 300, 700, 420}, {0, 0, 300, 200}, {1000, 0, 1250, 80}, {0, 800, 150, 860}};
    for (int i = 0; i < 4; ++i) {
      zwin::WindowParams p;
      p.className = "bench";
      p.rect = rects[i];
      windows[i] = system.Create(p, handler);
      system.Show(windows[i], zwin::ShowCommand::ShowNoActivate);
    }
  }
};

// Back and forth by a pixel, so every call moves the group.
int32_t Step(int64_t i) { return (i & 1) ? 1 : 0; }

void BM_MoveMainWindowThreeDocked(benchmark::State& state) {
  Group g;
  DockGroup dock(g.system);
  dock.ResetLayout(g.windows[0], g.windows[1], g.windows[2], g.windows[3]);
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t d = Step(i++);
    dock.MoveMainWindow(g.windows[0], g.windows[1], g.windows[2], g.windows[3], 400 + d, 300 + d);
  }
}
BENCHMARK(BM_MoveMainWindowThreeDocked);

void BM_BareBatchMoveOfFourWindows(benchmark::State& state) {
  Group g;
  DockGroup dock(g.system);
  dock.ResetLayout(g.windows[0], g.windows[1], g.windows[2], g.windows[3]);
  std::vector<std::pair<zwin::WindowHandle, zwin::ScreenRect>> base;
  for (zwin::WindowHandle w : g.windows) {
    zwin::ScreenRect r;
    g.system.GetRect(w, &r);
    base.emplace_back(w, r);
  }
  auto moves = base;
  int64_t i = 0;
  for (auto _ : state) {
    const int32_t d = Step(i++);
    for (size_t k = 0; k < moves.size(); ++k) {
      const zwin::ScreenRect& r = base[k].second;
      moves[k].second = {r.left + d, r.top + d, r.right + d, r.bottom + d};
    }
    g.system.SetRects(moves);
  }
}
BENCHMARK(BM_BareBatchMoveOfFourWindows);

}  // namespace
