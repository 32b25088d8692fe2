// The UI script host: a frame whose script draws 4,096 dots against a bare Lua loop calling an
// empty C function as often, and the overlay build of 4,096 mixed items against appending the
// same primitives to the scene directly. A frame that builds strings and tables and reads a
// file's tags measures what the allocator's and the tag calls' looks at the budget cost (at most
// 1.1x the same frame built before them). Hostile frames that build huge strings in C functions
// (string.rep then upper, once or in a loop) report their longest frame against the 24 ms budget
// (target: no frame above twice the budget).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "AllocationCount.h"
#include "engine/LuaScriptServices.h"
#include "platform/sys/Clock.h"
#include "render/WindowRenderScene.h"
#include "scripting/LuaUiScriptHost.h"
#include "scripting/LuaUiScriptHostImpl.h"

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;

constexpr char kDotsScript[] = R"lua(
function on_frame(dt, w, h)
  for i = 1, 4096 do engine.draw_dot(i % 300, i % 200) end
end
)lua";

constexpr char kMixedScript[] = R"lua(
function on_frame(dt, w, h)
  for i = 1, 1024 do
    local x, y = i % 290, i % 190
    engine.draw_dot(x, y, 3)
    engine.draw_line(x, y, x + 8, y + 5, 1.5)
    engine.fill_rect(x, y, 6, 4)
    engine.fill_triangle(x, y, x + 5, y, x, y + 5)
  end
end
)lua";

// Strings and tables built every frame (the allocator looks at the clock every 64 KiB of growth),
// one tag read of a file that is not there (the call adds its time and checks the deadline) and
// 1,024 dots.
constexpr char kAllocatingScript[] = R"lua(
function on_frame(dt, w, h)
  local parts = {}
  for i = 1, 512 do parts[i] = string.rep("ab", 16) .. i end
  local text = table.concat(parts, ",")
  local rows = {}
  for i = 1, 256 do rows[i] = {x = i, y = #text % (i + 1), name = "row" .. i} end
  engine.tag_read("/nonexistent/bench.mp3")
  for i = 1, 1024 do engine.draw_dot(rows[i % 256 + 1].x, i % 200) end
end
)lua";

int EmptyFunction(lua_State*) { return 0; }

// The steady clock run a thousand times slower: reading it costs what reading the real one does,
// but a busy machine that holds a frame up for tens of milliseconds cannot run the script out of
// its budget in the middle of a measurement.
class SlowSteadyClock final : public zsys::Clock {
 public:
  static constexpr int64_t kSlowdown = 1000;
  int64_t NowNs() const override { return real_.NowNs() / kSlowdown; }
  void SleepForNs(int64_t ns) override { real_.SleepForNs(ns); }
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override {
    return real_.WaitUntilNs(cv, lock, deadlineNs * kSlowdown, pred);
  }

 private:
  zsys::SteadyClock real_;
};

void BM_ScriptFrameOf4096Dots(benchmark::State& state) {
  SlowSteadyClock clock;
  zsys::ScopedClock scoped(clock);
  LuaUiScriptHost host;
  if (!host.LoadFromText("=bench", kDotsScript)) state.SkipWithError(host.LastError().c_str());
  host.Tick(kWidth, kHeight, true);
  host.Tick(kWidth, kHeight, true);
  const uint64_t before = g_allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    host.Tick(kWidth, kHeight, true);
    ++frames;
  }
  state.counters["draws"] = host.CommandCount();
  state.counters["allocsPerFrame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_ScriptFrameOf4096Dots)->Unit(benchmark::kMicrosecond);

void BM_ScriptFrameBuildingValuesAndReadingTags(benchmark::State& state) {
  SlowSteadyClock clock;
  zsys::ScopedClock scoped(clock);
  LuaUiScriptHost host;
  if (!host.LoadFromText("=bench", kAllocatingScript))
    state.SkipWithError(host.LastError().c_str());
  host.Tick(kWidth, kHeight, true);
  for (auto _ : state) {
    host.Tick(kWidth, kHeight, true);
    if (!host.IsActive()) state.SkipWithError(host.LastError().c_str());
  }
  state.counters["draws"] = host.CommandCount();
}
BENCHMARK(BM_ScriptFrameBuildingValuesAndReadingTags)->Unit(benchmark::kMicrosecond);

// The baseline: the same loop calling an empty C function.
// The string functions' cap refuses the first; the second keeps to the cap and loops until the
// budget ends it.
constexpr const char* kHostileStringScripts[] = {
    "function on_frame() local s = string.rep('x', 60 << 20) s = s:upper() end",
    "function on_frame() while true do local s = string.rep('x', 4 << 20):upper() end end",
};

// One frame of a freshly loaded hostile script per iteration, on the real clock (the budget is
// what is measured); wall time, so a loaded machine lengthens it.
void BM_HostileStringFrame(benchmark::State& state) {
  const char* script = kHostileStringScripts[state.range(0)];
  double longestMs = 0;
  for (auto _ : state) {
    LuaUiScriptHost host;
    if (!host.LoadFromText("=bench", script)) state.SkipWithError(host.LastError().c_str());
    host.Tick(kWidth, kHeight, true);
    longestMs = std::max(longestMs, host.PrepareMs());
  }
  state.counters["longestFrameMs"] = longestMs;
  state.counters["budgetMs"] = static_cast<double>(kUiScriptBudgetMs);
}
BENCHMARK(BM_HostileStringFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LuaLoopCalling4096EmptyFunctions(benchmark::State& state) {
  LuaSandbox box;
  lua_State* L = box.L();
  box.OpenLibraries();
  lua_pushcfunction(L, EmptyFunction);
  lua_setglobal(L, "noop");
  box.LoadText("for i = 1, 4096 do noop(i % 300, i % 200) end", "=bench");
  const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    box.Arm(1000);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError("loop failed");
      lua_pop(L, 1);
    }
    box.Disarm();
  }
}
BENCHMARK(BM_LuaLoopCalling4096EmptyFunctions)->Unit(benchmark::kMicrosecond);

void BM_BuildOverlayOf4096MixedItems(benchmark::State& state) {
  LuaUiScriptHost host;
  if (!host.LoadFromText("=bench", kMixedScript)) state.SkipWithError(host.LastError().c_str());
  WindowRenderScene scene;
  for (int warm = 0; warm < 2; ++warm) {
    host.Tick(kWidth, kHeight, true);
    scene.Reset(kWidth, kHeight, 255);
    host.BuildOverlay(scene, kWidth, kHeight);
  }
  uint64_t allocations = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    host.Tick(kWidth, kHeight, true);
    scene.Reset(kWidth, kHeight, 255);
    const uint64_t before = g_allocations.load();
    state.ResumeTiming();
    host.BuildOverlay(scene, kWidth, kHeight);
    allocations += g_allocations.load() - before;
    ++frames;
  }
  state.counters["triangles"] = static_cast<double>(scene.triangleVertices.size() / 3);
  state.counters["dots"] = static_cast<double>(scene.dots.size());
  state.counters["allocsPerFrame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_BuildOverlayOf4096MixedItems)->Unit(benchmark::kMicrosecond);

// The baseline: the same triangles and dots appended to the scene directly.
void BM_AppendSamePrimitivesDirectly(benchmark::State& state) {
  LuaUiScriptHost host;
  if (!host.LoadFromText("=bench", kMixedScript)) state.SkipWithError(host.LastError().c_str());
  WindowRenderScene built;
  host.Tick(kWidth, kHeight, true);
  built.Reset(kWidth, kHeight, 255);
  host.BuildOverlay(built, kWidth, kHeight);
  const std::vector<SceneVertex> vertices = built.triangleVertices;
  const std::vector<SceneDot> dots = built.dots;
  WindowRenderScene scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Reset(kWidth, kHeight, 255);
    state.ResumeTiming();
    for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
      scene.AddTriangle(vertices[i].x, vertices[i].y, vertices[i + 1].x, vertices[i + 1].y,
                        vertices[i + 2].x, vertices[i + 2].y, vertices[i].color);
    }
    for (const SceneDot& d : dots) scene.dots.push_back(d);
    benchmark::DoNotOptimize(scene.triangleVertices.data());
  }
}
BENCHMARK(BM_AppendSamePrimitivesDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
