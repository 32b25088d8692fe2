// List pane hit tests: HitTestTracks over a 100,000-row list scrolled to its middle, against a
// plain division of the same y in the same run; the hit test must stay within 3x of it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"
#include "windows/ListPaneState.h"

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kRowHeight = 24;
constexpr int32_t kListH = 700;
constexpr int32_t kTop = 50000;

struct Fixture {
  Fixture() {
    skin.Add("playlist.list", SkinVisualKind::List, 0, 0, 400, kListH).rowHeight = kRowHeight;
    runtime.package = &skin.package;
    pane.topTrackRow = kTop;
  }
  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  ListPaneState pane;
};

void BM_HitTestTracks(benchmark::State& state) {
  Fixture f;
  const RectMapFn map = [](const SkinRoleVisual&) { return RenderRect{0, 0, 400, kListH}; };
  int32_t y = 0;
  for (auto _ : state) {
    int32_t row = -1;
    benchmark::DoNotOptimize(f.pane.HitTestTracks(100, y, f.runtime, map, kRows, &row));
    benchmark::DoNotOptimize(row);
    y = (y + 7) % (kListH - 45);
  }
}
BENCHMARK(BM_HitTestTracks);

void BM_PlainDivision(benchmark::State& state) {
  int32_t y = 0;
  int32_t rowHeight = kRowHeight;
  benchmark::DoNotOptimize(rowHeight);
  for (auto _ : state) {
    int32_t row = kTop + y / rowHeight;
    benchmark::DoNotOptimize(row);
    y = (y + 7) % (kListH - 45);
  }
}
BENCHMARK(BM_PlainDivision);

}  // namespace
