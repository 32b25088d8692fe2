// Layout primitives and run-time state: a full ComputeVisualRect pass over a 150-visual window
// with flex groups must stay within 3x the same pass with every flex removed, decorations that
// fit each other must lay out in well under a millisecond, and IsVisible from its memo must cost
// little more than the bare hash lookup it wraps.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/Fnv1a.h"
#include "skin/SkinLayout.h"
#include "skin/SkinPackage.h"
#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"

namespace {

constexpr int kPanels = 10;
constexpr int kChildrenPerPanel = 14;  // 1 window + 10 panels + 140 children = 151 visuals
constexpr int32_t kDesignW = 1100;
constexpr int32_t kDesignH = 700;
constexpr int32_t kWindowW = 1000;  // wider and taller than the UI-scaled design (745 x 474)
constexpr int32_t kWindowH = 640;
constexpr uint8_t kGrow = 2;

// Panels across the window, each with a row of children; with flex, a third of the panels and of
// the children grow across in three groups and some grow down as well.
void BuildSkin(ztest::HandBuiltSkin& skin, bool flex) {
  skin.Add("main.window", SkinVisualKind::Window, 0, 0, kDesignW, kDesignH);
  for (int p = 0; p < kPanels; ++p) {
    const std::string panel = "main.panel" + std::to_string(p);
    SkinRoleVisual& pv = skin.Add(panel, SkinVisualKind::Part, (p % 5) * 220, (p / 5) * 350, 210,
                                  340, "main.window");
    if (flex && p % 3 == 0) {
      pv.flexX = kGrow;
      pv.flexGroupX = 1 + p % 2;
    }
    for (int c = 0; c < kChildrenPerPanel; ++c) {
      SkinRoleVisual& cv = skin.Add(panel + ".c" + std::to_string(c),
                                    c % 7 == 6 ? SkinVisualKind::Separator : SkinVisualKind::Button,
                                    (c % 7) * 30, (c / 7) * 170, 28, 160, panel);
      if (flex && c % 3 == 0) {
        cv.flexX = kGrow;
        cv.flexGroupX = 1 + c % 3;
        if (c % 2 == 0) cv.flexY = kGrow;
      }
    }
  }
}

struct Fixture {
  explicit Fixture(bool flex) {
    skin.monitors.SetSingle(1920, 1080);
    BuildSkin(skin, flex);
    for (const auto& [id, v] : skin.package.visuals) order.push_back(&v);
  }
  ztest::HandBuiltSkin skin;
  SkinPackage& package = skin.package;
  std::vector<const SkinRoleVisual*> order;
};

void LayoutPass(benchmark::State& state, bool flex) {
  Fixture f(flex);
  for (auto _ : state) {
    for (const SkinRoleVisual* v : f.order) {
      benchmark::DoNotOptimize(
          skinlayout::ComputeVisualRect(&f.package, *v, kDesignW, kDesignH, kWindowW, kWindowH));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * f.order.size()));
}

void BM_LayoutPassWithFlex(benchmark::State& state) { LayoutPass(state, true); }
void BM_LayoutPassWithoutFlex(benchmark::State& state) { LayoutPass(state, false); }
BENCHMARK(BM_LayoutPassWithFlex);
BENCHMARK(BM_LayoutPassWithoutFlex);

// Eight decorations, each fitting the other seven.
void BM_FittedDecorations(benchmark::State& state) {
  ztest::HandBuiltSkin skin;
  const SkinPackage& package = skin.package;
  skin.Add("main.window", SkinVisualKind::Window, 0, 0, 400, 300);
  for (int i = 0; i < 8; ++i) {
    SkinRoleVisual& d = skin.Add("main.d" + std::to_string(i), SkinVisualKind::Decoration, 10 * i,
                                 5 * i, 20, 30, "main.window");
    for (int j = 0; j < 8; ++j) {
      if (j != i) d.fitBounds.push_back("main.d" + std::to_string(j));
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) {
      benchmark::DoNotOptimize(skinlayout::ComputeVisualRect(
          &package, package.visuals.at("main.d" + std::to_string(i)), 400, 300, 400, 300));
    }
  }
}
BENCHMARK(BM_FittedDecorations)->Unit(benchmark::kMicrosecond);

std::vector<std::string> CachedIds(Fixture& f, SkinRuntime& runtime) {
  std::vector<std::string> ids;
  for (const SkinRoleVisual* v : f.order) {
    ids.push_back(v->id);
    runtime.IsVisible(v->id);
  }
  return ids;
}

void BM_IsVisibleFromCache(benchmark::State& state) {
  Fixture f(true);
  SkinRuntime runtime;
  runtime.package = &f.package;
  const std::vector<std::string> ids = CachedIds(f, runtime);
  for (auto _ : state) {
    for (const std::string& id : ids) benchmark::DoNotOptimize(runtime.IsVisible(id));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(BM_IsVisibleFromCache);

void BM_BareHashLookup(benchmark::State& state) {
  Fixture f(true);
  SkinRuntime runtime;
  runtime.package = &f.package;
  const std::vector<std::string> ids = CachedIds(f, runtime);
  const SkinIdMap<bool> map = runtime.visibleCache;
  for (auto _ : state) {
    for (const std::string& id : ids) {
      const auto it = map.find(id);
      benchmark::DoNotOptimize(it != map.end() && it->second);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ids.size()));
}
BENCHMARK(BM_BareHashLookup);

}  // namespace
