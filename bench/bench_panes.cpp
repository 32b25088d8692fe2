// List pane hit tests: HitTestTracks over a 100,000-row list scrolled to its middle, against a
// plain division of the same y in the same run; the hit test must stay within 3x of it.
// List pane painting: a frame of a 100,000-row list scrolling one row per frame (300 frames a
// round) against the same pane painting a 100-row list; the cost must follow the visible rows
// (at most 1.2x). Hover across 50 rows counts the repaints it asks for (only changes of the five
// hover values repaint, so none).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "render/WindowRenderScene.h"
#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"
#include "windows/ListPaneModel.h"
#include "windows/ListPaneState.h"
#include "windows/ListPaneView.h"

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

constexpr int32_t kFrames = 300;
constexpr int32_t kSmallRows = 100;
constexpr int32_t kHoverRows = 50;

class BenchModel final : public ListPaneModel {
 public:
  explicit BenchModel(int32_t rows) : rows_(rows) {}
  int32_t TrackCount() override { return rows_; }
  bool TrackRow(int32_t row, PaneTrackRow* out) override {
    out->path = u"/music/track.flac";
    out->title = u"Track " + std::u16string(1, static_cast<char16_t>(u'A' + row % 26));
    out->artist = u"Artist";
    out->duration = 60 + row % 300;
    return true;
  }

 private:
  int32_t rows_;
};

// One pane frame per iteration; while scrolling the top row moves by one each frame over a round
// of kFrames, else it stays (in the list's middle for the long list).
void PaintFrames(benchmark::State& state, int32_t rows, bool scroll) {
  Fixture f;
  BenchModel model(rows);
  ListPaneView view(nullptr, &model);
  view.Main().SetVisualIds("", "playlist.list");
  const RectMapFn map = [](const SkinRoleVisual&) { return RenderRect{0, 0, 400, kListH}; };
  WindowRenderScene scene;
  int32_t frame = 0;
  for (auto _ : state) {
    view.Main().topTrackRow = scroll ? kTop + frame : rows > kSmallRows ? kTop : 0;
    frame = (frame + 1) % kFrames;
    scene.Reset(400, kListH, 255);
    view.Paint(scene, f.runtime, map);
    benchmark::DoNotOptimize(scene.items.size());
  }
}

void BM_PaneScroll100kRows(benchmark::State& state) { PaintFrames(state, kRows, true); }
BENCHMARK(BM_PaneScroll100kRows);

void BM_PanePaint100Rows(benchmark::State& state) { PaintFrames(state, kSmallRows, false); }
BENCHMARK(BM_PanePaint100Rows);

// The long list held still: what a frame costs without rows entering the view (their texts are
// rendered once, then cached).
void BM_PanePaint100kRowsStill(benchmark::State& state) { PaintFrames(state, kRows, false); }
BENCHMARK(BM_PanePaint100kRowsStill);

void BM_PaneHoverAcrossRows(benchmark::State& state) {
  Fixture f;
  BenchModel model(kRows);
  ListPaneView view(nullptr, &model);
  view.Main().SetVisualIds("", "playlist.list");
  const RectMapFn map = [](const SkinRoleVisual&) { return RenderRect{0, 0, 400, kListH}; };
  PaneInputContext c;
  c.skin = &f.runtime;
  c.map = map;
  c.model = &model;
  int64_t repaints = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kHoverRows; ++i) {
      if (view.Main().HandleDragMove(100, i * kRowHeight / 2, c)) ++repaints;
    }
  }
  state.counters["repaints"] = static_cast<double>(repaints);
}
BENCHMARK(BM_PaneHoverAcrossRows);

}  // namespace
