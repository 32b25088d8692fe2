// Window layout over a generated playlist window with three separators that make a four-pane
// equal-share group: every visual through ComputeWindowVisualRect must stay within 10x the plain
// ComputeVisualRect pass over the same visuals, and one drag step (SeparatorDrag::Update plus
// the relayout of the visuals it moves) within half a full window relayout.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "skin/SeparatorDrag.h"
#include "skin/SkinLayout.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "skin/WindowVisualLayout.h"
#include "support/HandBuiltSkin.h"

namespace {

constexpr int kPanes = 4;
constexpr int kChildrenPerPane = 20;
constexpr int kToolbarButtons = 40;  // 1 window + 40 + 4 panes + 3 bars + 80 children = 128
constexpr int32_t kDesignW = 1200;
constexpr int32_t kDesignH = 700;
// Four panes of 294 and three bars of 8 fill the design width exactly: 1176 + 24 = 1200. Changing
// one of these numbers means changing the others.
constexpr int32_t kPaneW = 294;
constexpr int32_t kBarW = 8;
// The client is 200 wider and 100 higher than the design, so the layout has real growth to hand
// out.
constexpr int32_t kClientW = 1400;
constexpr int32_t kClientH = 800;
constexpr uint8_t kGrow = 2;

// Builds the skin once, then points runtime and order into it. Both hold addresses inside this
// object, so a copied or moved Fixture would still refer to the old one.
struct Fixture {
  Fixture() {
    skin.Add("playlist.window", SkinVisualKind::Window, 0, 0, kDesignW, kDesignH);
    // Buttons step by 30, so the last one starts at 39 * 30 = 1170 and ends at 1198, still inside
    // the design width.
    for (int b = 0; b < kToolbarButtons; ++b) {
      skin.Add("playlist.tool" + std::to_string(b), SkinVisualKind::Button, b * 30, 0, 28, 28,
               "playlist.window");
    }
    // x walks from left to right over panes and bars: pane 0 at 0, bar 0 at 294, pane 1 at 302,
    // and so on to pane 3 at 906, which ends at 1200.
    int32_t x = 0;
    for (int p = 0; p < kPanes; ++p) {
      const std::string pane = "playlist.pane" + std::to_string(p);
      SkinRoleVisual& pv =
          skin.Add(pane, SkinVisualKind::List, x, 40, kPaneW, kDesignH - 40, "playlist.window");
      pv.flexX = kGrow;
      pv.flexY = kGrow;
      pv.minWidth = 80;
      for (int c = 0; c < kChildrenPerPane; ++c) {
        skin.Add(pane + ".c" + std::to_string(c), SkinVisualKind::Label, 4, 4 + c * 30, 200, 24,
                 pane);
      }
      x += kPaneW;
      // A bar goes between two panes, so none follows the last one.
      if (p + 1 < kPanes) {
        SkinRoleVisual& bar =
            skin.Add("playlist.bar" + std::to_string(p), SkinVisualKind::Separator, x, 40, kBarW,
                     kDesignH - 40, "playlist.window");
        bar.splitShare = true;
        x += kBarW;
      }
    }
    runtime.package = &skin.package;
    // Collected after the last Add, so no later insertion can disturb the stored addresses.
    // Binding by reference matters: the address of a copy would dangle.
    for (const auto& [id, v] : skin.package.visuals) order.push_back(&v);
  }

  // Takes the visual's base rectangle first and then lets the window's layout state adjust it, so
  // a drag recorded in layout shows up in the next call.
  RenderRect Relayout(const SkinRoleVisual& v) {
    return ComputeWindowVisualRect(
        layout, v, BaseVisualRect(runtime, v, kDesignW, kDesignH, kClientW, kClientH), runtime,
        kDesignW, kDesignH, kClientW, kClientH);
  }

  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  WindowLayoutState layout;
  std::vector<const SkinRoleVisual*> order;
};

void BM_PlainVisualRectPass(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (const SkinRoleVisual* v : f.order) {
      benchmark::DoNotOptimize(skinlayout::ComputeVisualRect(&f.skin.package, *v, kDesignW,
                                                             kDesignH, kClientW, kClientH));
    }
  }
  // Counts visuals rather than passes, which makes the rate comparable per visual with the window
  // pass below.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.order.size()));
}
BENCHMARK(BM_PlainVisualRectPass);

void BM_WindowVisualRectPass(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    for (const SkinRoleVisual* v : f.order) benchmark::DoNotOptimize(f.Relayout(*v));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.order.size()));
}
BENCHMARK(BM_WindowVisualRectPass);

// One pointer move of a drag of the middle bar and the relayout of what it moves.
void BM_SeparatorDragStep(benchmark::State& state) {
  Fixture f;
  // Captures the fixture by reference, so each call sees the layout as the latest drag step left
  // it.
  const RectMapFn map = [&f](const SkinRoleVisual& v) { return f.Relayout(v); };
  const RenderRect bar = map(f.skin.At("playlist.bar1"));
  // The drag starts at the centre of the bar as laid out in the client, not at its design
  // position, which the larger client has shifted.
  const int32_t x = (bar.left + bar.right) / 2;
  const int32_t y = (bar.top + bar.bottom) / 2;
  if (!SeparatorDrag::Begin(f.layout, x, y, f.runtime, map, kClientW)) {
    state.SkipWithError("no drag");
    return;
  }
  int32_t step = 0;
  size_t moved = 0;
  for (auto _ : state) {
    // Steps run 7, 14, ... 56, 3, 10 and so on, within 0 to 59, so the pointer moves from 30 left
    // to 29 right of the grab point and no two successive steps are equal.
    step = (step + 7) % 60;
    SeparatorDrag::Update(f.layout, x - 30 + step, y, f.runtime, kClientW, kClientH);
    // The id list and the lookups by id are part of the timed step, as well as the rectangles
    // themselves.
    const std::vector<std::string> ids = SeparatorDrag::AffectedVisualIds(f.layout, f.runtime);
    moved = ids.size();
    for (const std::string& id : ids) benchmark::DoNotOptimize(map(f.skin.At(id)));
  }
  state.counters["visuals"] = static_cast<double>(moved);
}
BENCHMARK(BM_SeparatorDragStep);

}  // namespace
