// Window scenes: building the frame of a generated 120-visual main window (warm text cache, cached
// rectangles) against presenting the same scene on the OpenGL backend, with the allocations of a
// steady build; and a full-window animated vector item against a full-window image item, both
// with read-back, on two llvmpipe threads and on all of them (each in a process of its own, since
// llvmpipe reads its thread count once).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "AllocationCount.h"
#include "BenchChild.h"
#include "BenchDataFolder.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/sys/Clock.h"
#include "render/WindowRenderScene.h"
#include "render/gpu/GlRenderBackend.h"
#include "render/painters/ScopedRoleShader.h"
#include "render/painters/WindowSceneBuilder.h"
#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"

namespace {

constexpr char kChildEnv[] = "ZELVO_BENCH_SCENE_CHILD";
constexpr int kVisuals = 120;
constexpr int32_t kWindowW = 1100;
constexpr int32_t kWindowH = 700;
constexpr int32_t kFullW = 800;
constexpr int32_t kFullH = 600;
constexpr int kChildFrames = 40;

std::shared_ptr<PixelImage> Picture(int32_t w, int32_t h, uint32_t seed) {
  auto image = std::make_shared<PixelImage>(MemCategory::General, "bench.image");
  image->Allocate(w, h);
  for (int32_t i = 0; i < w * h; ++i) {
    const uint32_t v = (static_cast<uint32_t>(i) * 2654435761u) ^ seed;
    uint8_t* p = image->pixels + static_cast<size_t>(i) * 4;
    p[0] = v & 0xFF;
    p[1] = v >> 8 & 0xFF;
    p[2] = v >> 16 & 0xFF;
    p[3] = 255;
  }
  return image;
}

// A main window of 120 visuals: a backdrop, then decorations, buttons with state pictures, labels,
// vector shapes, LEDs and play-state indicators in rows, each with its rectangle worked out once
// as the windows cache them.
struct MainWindowRig {
  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  std::unordered_map<const SkinRoleVisual*, RenderRect> rects;
  std::vector<std::shared_ptr<PixelImage>> pictures;

  MainWindowRig() {
    for (uint32_t i = 0; i < 12; ++i) pictures.push_back(Picture(48, 32, i * 7919));
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, kWindowW, kWindowH)
        .images[VisualState::Normal] = Picture(256, 160, 1);
    for (int i = 1; i < kVisuals; ++i) {
      const int32_t x = 10 + (i % 12) * 88;
      const int32_t y = 10 + (i / 12) * 66;
      const std::string id = "main.v" + std::to_string(i);
      SkinRoleVisual* v = nullptr;
      switch (i % 6) {
        case 0:
          v = &skin.Add(id, SkinVisualKind::Decoration, x, y, 80, 56, "main.window");
          v->images[VisualState::Normal] = pictures[i % pictures.size()];
          break;
        case 1:
          v = &skin.Add(id, SkinVisualKind::Button, x, y, 48, 32, "main.window");
          v->images[VisualState::Normal] = pictures[i % pictures.size()];
          v->images[VisualState::Hover] = pictures[(i + 1) % pictures.size()];
          break;
        case 2:
          v = &skin.Add(id, SkinVisualKind::Label, x, y, 80, 20, "main.window");
          v->content = u"Track " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                       u" of the album";
          break;
        case 3:
          v = &skin.Add(id, SkinVisualKind::Vector, x, y, 80, 56, "main.window");
          v->vectorFillOn = true;
          v->vectorFlow = true;
          break;
        case 4:
          v = &skin.Add(id, SkinVisualKind::Led, x, y, 60, 20, "main.window");
          v->content = u"LED";
          break;
        default:
          v = &skin.Add(id, SkinVisualKind::PlayState, x, y, 48, 32, "main.window");
          v->images[VisualState::Playing] = pictures[i % pictures.size()];
          v->images[VisualState::Paused] = pictures[(i + 2) % pictures.size()];
          break;
      }
    }
    runtime.package = &skin.package;
    skin.package.ForEachVisual([&](const SkinRoleVisual& v) {
      rects[&v] = RenderRect{v.x, v.y, v.x + v.width, v.y + v.height};
    });
    SetRoleShaderSources({[] { return 1; }, nullptr});
  }

  void Build(WindowRenderScene& scene) {
    BuildWindowScene(
        scene, runtime, "main", kWindowW, kWindowH,
        [this](const SkinRoleVisual& v) {
          const auto it = rects.find(&v);
          return it != rects.end() ? it->second : RenderRect{};
        },
        [](const SkinRoleVisual& v) {
          GpuRoleState s;
          s.hover = v.id == "main.v7";
          s.playState = 1;
          return s;
        },
        nullptr);
  }
};

MainWindowRig& Rig() {
  static MainWindowRig rig;
  return rig;
}

struct GpuRig {
  std::unique_ptr<GlRenderBackend> backend;
  std::shared_ptr<zgpu::HeadlessRenderTarget> window;
  std::unique_ptr<IWindowRenderSurface> surface;

  GpuRig(int32_t w, int32_t h) {
    bench::UseTemporaryDataFolder();
    backend = std::make_unique<GlRenderBackend>();
    if (!backend->Initialize()) std::abort();
    backend->Adopt();
    window = std::make_shared<zgpu::HeadlessRenderTarget>(w, h);
    surface = backend->CreateWindowSurface(window);
  }
};

void BM_BuildWindowScene(benchmark::State& state) {
  MainWindowRig& rig = Rig();
  WindowRenderScene scene;
  rig.Build(scene);  // warms the text cache and the builder's scratch
  rig.Build(scene);
  const uint64_t before = g_allocations.load();
  int64_t frames = 0;
  for (auto _ : state) {
    rig.Build(scene);
    ++frames;
  }
  state.counters["allocsPerFrame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
  state.counters["items"] = static_cast<double>(scene.items.size());
}
BENCHMARK(BM_BuildWindowScene)->Unit(benchmark::kMicrosecond);

// The baseline: presenting (with read-back) the scene the builder made.
void BM_PresentWindowScene(benchmark::State& state) {
  MainWindowRig& rig = Rig();
  static GpuRig gpu(kWindowW, kWindowH);
  WindowRenderScene scene;
  rig.Build(scene);
  gpu.surface->Present(scene, false);  // uploads and target allocation
  for (auto _ : state) {
    if (!gpu.surface->Present(scene, false)) state.SkipWithError("present failed");
  }
  state.counters["items"] = static_cast<double>(scene.items.size());
}
BENCHMARK(BM_PresentWindowScene)->Unit(benchmark::kMicrosecond);

// The bookkeeping of a frame in which only the time and the spectrum changed, as the main window
// makes it from the frame before (its kept frame): the still items carried over, the two live
// visuals painted anew, the footprint taken and compared with the one shown. The time is the
// bookkeeping's alone (no drawing); "items" the scene's size.
void BM_KeptFrameBookkeeping(benchmark::State& state) {
  MainWindowRig& rig = Rig();
  WindowRenderScene scene;
  rig.Build(scene);
  const size_t carried = scene.items.size();
  const std::shared_ptr<PixelImage> digits = Picture(64, 16, 99);
  std::vector<SceneItem> last;
  SceneFootprint shown;
  SceneFootprint next;
  std::vector<RenderRectF> damage;
  uint32_t frame = 0;
  const auto liveFrame = [&] {
    last.swap(scene.items);
    scene.items.clear();
    scene.roleStarts.clear();
    scene.BeginRole("main.still");
    std::move(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(carried),
              std::back_inserter(scene.items));
    last.clear();
    ++frame;
    scene.BeginRole("main.time");
    const float x = static_cast<float>(frame % 7);
    scene.DrawImage(SceneImageRef::From(digits), {900 + x, 650, 964 + x, 666}, nullptr, 1, 0,
                    nullptr, false, MaskShape::None, 0, 0);
    scene.BeginRole("main.spectrum");
    std::vector<SceneRectInstance> bars(64);
    for (size_t i = 0; i < bars.size(); ++i) {
      const float h = static_cast<float>((i * 13 + frame * 7) % 40) + 1;
      bars[i] = {
          20.0f + static_cast<float>(i) * 6, 680 - h / 2, 2.5f, h / 2, {0.2f, 0.8f, 0.4f, 1}};
    }
    scene.FillRects(std::move(bars), nullptr);
    scene.TakeFootprint(&next);
    DiffSceneFootprints(shown, next, &damage);
    std::swap(shown, next);
  };
  liveFrame();
  liveFrame();
  for (auto _ : state) liveFrame();
  state.counters["items"] = static_cast<double>(scene.items.size());
}
BENCHMARK(BM_KeptFrameBookkeeping)->Unit(benchmark::kMicrosecond);

// CPU time of every thread of the process (llvmpipe draws on threads of its own).
int64_t ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Child: mean nanoseconds of a full-window frame of an animated vector item, then of an image
// item, on the llvmpipe thread count the parent set.
void RunFullWindowChild() {
  GpuRig gpu(kFullW, kFullH);
  const RenderRectF whole{0, 0, static_cast<float>(kFullW), static_cast<float>(kFullH)};
  WindowRenderScene vector;
  vector.Reset(kFullW, kFullH, 255);
  VectorGradientParams params;
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    params.fillColors[i] = {(i % 4) / 3.0f, (i / 4) / 3.0f, 0.5f, 1};
  }
  params.fillFlow = true;
  params.fillFlowSpeed = 30;
  params.paintMode = 1;
  params.strokeWidth = 3;
  params.cornerRadius = 12;
  vector.FillVectorGradient(whole, params, nullptr);
  WindowRenderScene image;
  image.Reset(kFullW, kFullH, 255);
  image.DrawImage(SceneImageRef::From(Picture(kFullW, kFullH, 5)), whole, nullptr, 1, 0, nullptr,
                  false, MaskShape::None, 0, 0);
  double mean[2] = {0, 0};
  double cpu[2] = {0, 0};
  WindowRenderScene* scenes[2] = {&vector, &image};
  for (int k = 0; k < 2; ++k) {
    if (!gpu.surface->Present(*scenes[k], false)) std::_Exit(3);  // program and upload
    const int64_t start = zsys::Clock::Instance().NowNs();
    const int64_t cpuStart = ProcessCpuNs();
    for (int f = 0; f < kChildFrames; ++f) {
      if (!gpu.surface->Present(*scenes[k], false)) std::_Exit(3);
    }
    mean[k] = static_cast<double>(zsys::Clock::Instance().NowNs() - start) / kChildFrames;
    cpu[k] = static_cast<double>(ProcessCpuNs() - cpuStart) / kChildFrames;
  }
  std::printf("%.0f %.0f %.0f %.0f\n", mean[0], mean[1], cpu[0], cpu[1]);
  std::fflush(stdout);
  gpu.surface.reset();
  std::_Exit(0);
}

const bool g_child = [] {
  if (std::getenv(kChildEnv)) RunFullWindowChild();
  return false;
}();

// Runs the child with LP_NUM_THREADS set (threads > 0) or unset; the two means in nanoseconds.
bool SpawnFullWindowChild(int threads, double* vectorNs, double* imageNs, double* vectorCpuNs,
                          double* imageCpuNs) {
  std::vector<std::string> add = {std::string(kChildEnv) + "=1"};
  if (threads > 0) add.push_back("LP_NUM_THREADS=" + std::to_string(threads));
  std::string text;
  if (!bench::RunSelfAsChild(add, {"LP_NUM_THREADS"}, &text)) return false;
  return std::sscanf(text.c_str(), "%lf %lf %lf %lf", vectorNs, imageNs, vectorCpuNs, imageCpuNs) ==
         4;
}

// Arg: llvmpipe threads, 0 for all. The time is the vector frame's; the image frame's and the
// ratio are counters.
void BM_FullWindowVectorVsImage(benchmark::State& state) {
  bench::UseTemporaryDataFolder();
  double vectorSum = 0, imageSum = 0, vectorCpuSum = 0, imageCpuSum = 0;
  int runs = 0;
  for (auto _ : state) {
    double v = 0, i = 0, vc = 0, ic = 0;
    if (!SpawnFullWindowChild(static_cast<int>(state.range(0)), &v, &i, &vc, &ic)) {
      state.SkipWithError("child failed");
      break;
    }
    state.SetIterationTime(v / 1e9);
    vectorSum += v;
    imageSum += i;
    vectorCpuSum += vc;
    imageCpuSum += ic;
    ++runs;
  }
  if (runs == 0) return;
  state.counters["vectorMs"] = vectorSum / runs / 1e6;
  state.counters["imageMs"] = imageSum / runs / 1e6;
  state.counters["ratio"] = vectorSum / imageSum;
  state.counters["cpuRatio"] = vectorCpuSum / imageCpuSum;
  state.counters["vectorCpuMs"] = vectorCpuSum / runs / 1e6;
}
BENCHMARK(BM_FullWindowVectorVsImage)
    ->Arg(2)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
