// The OpenGL backend on llvmpipe: whole frames with read-back against an empty frame (clear and
// read-back) of the same size, and the first frame of a window of ten shaded visuals in a new
// process with the shader disk cache and Mesa's shader cache cold and warm, against the same
// window without shaders (shaders compile in the background and arrive later).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchChild.h"
#include "BenchDataFolder.h"
#include "lib/gl/GlObjects.h"
#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/sys/Clock.h"
#include "render/WindowRenderScene.h"
#include "render/gpu/GlDeviceState.h"
#include "render/gpu/GlRenderBackend.h"

namespace {

constexpr char kChildEnv[] = "ZELVO_BENCH_SHADER_CHILD";

constexpr char kSkinShader[] = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
cbuffer SkinShaderConstants : register(b1) {
  float2 targetSize; float2 rectSize; float2 rectOrigin; float timeSeconds; float opacity;
  float4 params[8];
};
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0, float4 col : COLOR0) : SV_TARGET {
  float2 p = (pos.xy - rectOrigin) / max(rectSize, 1);
  float4 c = t0.Sample(s0, uv) * col;
  float4 glow = 0;
  [unroll] for (int i = 1; i <= 6; ++i) {
    float2 o = float2(cos(i * 1.047), sin(i * 1.047)) * 0.01 * i;
    glow += t0.Sample(s0, uv + o) * (0.12 / i);
  }
  float wave = 0.5 + 0.5 * sin(p.x * 12.0 + timeSeconds * 3.0);
  return (c + glow * wave) * opacity;
}
)";

std::shared_ptr<PixelImage> Picture(int32_t side, uint32_t seed) {
  auto image = std::make_shared<PixelImage>(MemCategory::General, "bench.image");
  image->Allocate(side, side);
  for (int32_t i = 0; i < side * side; ++i) {
    const uint32_t v = (static_cast<uint32_t>(i) * 2654435761u) ^ seed;
    uint8_t* p = image->pixels + i * 4;
    p[3] = 255;
    p[0] = v & 0xFF;
    p[1] = v >> 8 & 0xFF;
    p[2] = v >> 16 & 0xFF;
  }
  return image;
}

std::shared_ptr<PixelImage> TextMask(int32_t w, int32_t h) {
  auto image = std::make_shared<PixelImage>(MemCategory::UiNode, "bench.text");
  image->Allocate(w, h);
  image->format = PixelImageFormat::Coverage8;
  image->stride = w;
  for (int32_t i = 0; i < w * h; ++i) image->pixels[i] = (i * 37) % 255;
  return image;
}

// A window-like scene: backgrounds, pictures (some rotated or masked), text masks and a batch.
void BuildScene(WindowRenderScene& scene, int32_t w, int32_t h, int items,
                const std::vector<std::shared_ptr<PixelImage>>& pictures,
                const std::vector<std::shared_ptr<PixelImage>>& texts) {
  scene.Reset(w, h, 255);
  scene.cornerRadius = 8;
  scene.FillRect({0, 0, float(w), float(h)}, {0.1f, 0.1f, 0.12f, 1}, nullptr);
  for (int i = 1; i < items; ++i) {
    const float x = float((i * 97) % (w - 120));
    const float y = float((i * 61) % (h - 60));
    const RenderRectF dest{x, y, x + 48 + (i % 5) * 16, y + 24 + (i % 3) * 12};
    switch (i % 6) {
      case 0:
        scene.FillRect(dest, {0.2f, 0.3f, 0.4f, 0.8f}, nullptr);
        break;
      case 1:
      case 2:
        scene.DrawTintedImage(SceneImageRef::From(texts[i % texts.size()]), {x, y, x + 96, y + 16},
                              {0.9f, 0.9f, 0.9f, 1}, nullptr, false);
        break;
      case 3:
        scene.DrawImage(SceneImageRef::From(pictures[i % pictures.size()]), dest, nullptr, 1,
                        float(i % 4) * 15, nullptr, false, MaskShape::RoundedRect, 6, 0);
        break;
      case 4:
        scene.DrawImage(SceneImageRef::From(pictures[i % pictures.size()]), dest, nullptr, 0.8f, 0,
                        nullptr, false, MaskShape::Circle, 0, 0);
        break;
      default:
        scene.FillRects(
            {{x + 10, y + 10, 8, 2, {1, 1, 1, 1}}, {x + 30, y + 10, 8, 2, {1, 0, 0, 1}}}, nullptr);
        break;
    }
  }
}

struct FrameRig {
  std::unique_ptr<GlRenderBackend> backend;
  std::shared_ptr<zgpu::HeadlessRenderTarget> window;
  std::unique_ptr<IWindowRenderSurface> surface;
  std::vector<std::shared_ptr<PixelImage>> pictures;
  std::vector<std::shared_ptr<PixelImage>> texts;
};

FrameRig& Rig() {
  static FrameRig rig = [] {
    bench::UseTemporaryDataFolder();
    FrameRig r;
    r.backend = std::make_unique<GlRenderBackend>();
    if (!r.backend->Initialize()) std::abort();
    r.backend->Adopt();
    r.window = std::make_shared<zgpu::HeadlessRenderTarget>(800, 600);
    r.surface = r.backend->CreateWindowSurface(r.window);
    for (uint32_t i = 0; i < 8; ++i) r.pictures.push_back(Picture(128, i * 7919));
    for (int i = 0; i < 16; ++i) r.texts.push_back(TextMask(96, 16));
    return r;
  }();
  return rig;
}

void BM_Frame(benchmark::State& state) {
  FrameRig& rig = Rig();
  const int32_t w = static_cast<int32_t>(state.range(0));
  const int32_t h = static_cast<int32_t>(state.range(1));
  const int items = static_cast<int>(state.range(2));
  rig.window->SetClientSize(w, h);
  WindowRenderScene scene;
  if (items > 0) {
    BuildScene(scene, w, h, items, rig.pictures, rig.texts);
  } else {
    scene.Reset(w, h, 255);
  }
  rig.surface->Present(scene, false);  // first frame: uploads and target allocation
  const uint64_t before = zgl::ObjectsCreated();
  for (auto _ : state) {
    if (!rig.surface->Present(scene, false)) state.SkipWithError("present failed");
  }
  state.counters["glObjectsPerFrame"] =
      double(zgl::ObjectsCreated() - before) / double(state.iterations());
  state.counters["items"] = double(scene.items.size());
}
BENCHMARK(BM_Frame)
    ->Args({800, 600, 0})
    ->Args({800, 600, 120})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 500})
    ->Unit(benchmark::kMillisecond);

constexpr char kShadedEnv[] = "ZELVO_BENCH_SHADED";
constexpr int kShadedVisuals = 10;
constexpr int64_t kShaderWaitMs = 60000;

// Child: makes a backend with the given cache folders, then times the first frame of a window of
// ten visuals, each with a skin shader of its own (or none), and the frame that first shows them
// all shaded. Shaders compile in the background, so the first frame draws at once without them.
// Prints: first frame, time to the shaded frame, shaderc, SPIRV-Cross, link, from disk.
void RunShaderChild(const char* dir) {
  const bool shaded = std::getenv(kShadedEnv) && std::getenv(kShadedEnv)[0] == '1';
  GlRenderBackend::Options options;
  options.shaderCacheFolder = Utf8ToWide(std::string(dir) + "/shader-cache");
  GlRenderBackend backend(options);
  if (!backend.Initialize()) std::_Exit(2);
  backend.Adopt();
  auto window = std::make_shared<zgpu::HeadlessRenderTarget>(400, 300);
  auto surface = backend.CreateWindowSurface(window);
  auto picture = Picture(128, 17);
  WindowRenderScene scene;
  scene.Reset(400, 300, 255);
  for (int i = 0; i < kShadedVisuals; ++i) {
    const float x = 10.0f + 38.0f * i;
    if (shaded) {
      // A source of its own per visual: a comment makes each text (and cache key) distinct.
      scene.PushShader("bench" + std::to_string(i) + ".hlsl",
                       std::make_shared<const std::string>(std::string(kSkinShader) + "// " +
                                                           std::to_string(i) + "\n"),
                       {}, nullptr);
    }
    scene.DrawImage(SceneImageRef::From(picture), {x, 20, x + 34, 280}, nullptr, 1, 0, nullptr,
                    false, MaskShape::None, 0, 0);
    if (shaded) scene.PopShader();
  }
  const int64_t start = zsys::Clock::Instance().NowNs();
  int mark = window->Invalidations();
  if (!surface->Present(scene, false)) std::_Exit(3);
  const int64_t first = zsys::Clock::Instance().NowNs() - start;
  // Frames follow while the window asks for them: compiles arrive, programs link a few a frame.
  while (shaded) {
    if (!backend.WaitForBackgroundWork(kShaderWaitMs)) std::_Exit(4);
    if (window->Invalidations() == mark) break;
    mark = window->Invalidations();
    if (!surface->Present(scene, false)) std::_Exit(5);
  }
  const int64_t toShaded = zsys::Clock::Instance().NowNs() - start;
  const SkinShaderTimings& t = backend.DeviceState()->lastSkinShaderTimings;
  std::printf("%lld %lld %lld %lld %lld %d\n", static_cast<long long>(first),
              static_cast<long long>(toShaded), static_cast<long long>(t.compileNs),
              static_cast<long long>(t.crossNs), static_cast<long long>(t.linkNs),
              t.fromDisk ? 1 : 0);
  std::fflush(stdout);
  surface.reset();
  std::_Exit(0);
}

const bool g_child = [] {
  if (const char* dir = std::getenv(kChildEnv)) RunShaderChild(dir);
  return false;
}();

struct ChildTimes {
  double first = 0, toShaded = 0, compile = 0, cross = 0, link = 0;
  bool fromDisk = false;
};

bool SpawnChild(const std::string& dir, bool shaded, ChildTimes* out) {
  std::string text;
  if (!bench::RunSelfAsChild(
          {std::string(kChildEnv) + "=" + dir, std::string(kShadedEnv) + "=" + (shaded ? "1" : "0"),
           "MESA_SHADER_CACHE_DIR=" + dir + "/mesa", "LOCALAPPDATA=" + dir},
          {}, &text)) {
    return false;
  }
  long long first, toShaded, compile, cross, link;
  int disk;
  if (std::sscanf(text.c_str(), "%lld %lld %lld %lld %lld %d", &first, &toShaded, &compile, &cross,
                  &link, &disk) != 6) {
    return false;
  }
  *out = {first / 1e6, toShaded / 1e6, compile / 1e6, cross / 1e6, link / 1e6, disk != 0};
  return true;
}

// Arg 0: ten shaded visuals, both caches cold (a new folder per run); 1: the same, both caches
// warm (a folder a run filled before); 2: the same window without shaders, cold. The first frame
// of 0 and 1 must take no longer than that of 2: shaders arrive later, at toShadedMs.
void BM_SkinShaderFirstFrame(benchmark::State& state) {
  bench::UseTemporaryDataFolder();
  const bool warm = state.range(0) == 1;
  const bool shaded = state.range(0) != 2;
  const std::string root = bench::TemporaryDataFolder() + "/shader-first-frame";
  int run = 0;
  ChildTimes sum;
  for (auto _ : state) {
    const std::string dir =
        root + (warm ? std::string("/warm")
                     : "/cold" + std::to_string(state.range(0)) + "-" + std::to_string(run));
    std::filesystem::create_directories(dir);
    ChildTimes t;
    if (warm && run == 0 && !SpawnChild(dir, shaded, &t)) state.SkipWithError("child failed");
    if (!SpawnChild(dir, shaded, &t)) {
      state.SkipWithError("child failed");
      break;
    }
    state.SetIterationTime(t.first / 1000);
    sum.first += t.first;
    sum.toShaded += t.toShaded;
    sum.compile += t.compile;
    sum.cross += t.cross;
    sum.link += t.link;
    sum.fromDisk = t.fromDisk;
    ++run;
  }
  if (run == 0) return;
  state.counters["firstFrameMs"] = sum.first / run;
  state.counters["toShadedMs"] = sum.toShaded / run;
  state.counters["lastShadercMs"] = sum.compile / run;
  state.counters["lastSpirvCrossMs"] = sum.cross / run;
  state.counters["lastLinkMs"] = sum.link / run;
  state.counters["fromDisk"] = sum.fromDisk ? 1 : 0;
}
BENCHMARK(BM_SkinShaderFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
