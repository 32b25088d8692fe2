// Real windows on the X display of DISPLAY: the idle CPU of a presented window against an idle
// plain SDL window over the same 30 s, and a 1100 × 400 frame presented to an X11 window
// (read-back plus XShmPutImage) against the same scene presented off-screen.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"

namespace {

constexpr int kIdleSeconds = 30;
constexpr int32_t kFrameW = 1100;
constexpr int32_t kFrameH = 400;

// Sums the CPU time of all threads in the process, so work done on a helper thread is charged to
// the idle window too.
double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Shared by the window and off-screen benchmarks, so that the two differ in their target and not
// in what is drawn.
void Scene(WindowRenderScene& scene, int32_t w, int32_t h) {
  scene.Reset(w, h, 255);
  scene.cornerRadius = 12;
  scene.FillRect({0, 0, static_cast<float>(w), static_cast<float>(h)}, {0.1f, 0.2f, 0.3f, 1.0f},
                 nullptr);
  scene.FillRect({40, 40, 400, 200}, {0.4f, 0.1f, 0.1f, 0.6f}, nullptr);
}

// Retries every 2 ms until Present reports success. The deadline is looked at after a failed try,
// so at least one attempt is made, and false comes back once about 20 s have passed.
bool PresentWhenReady(const zgpu::RenderTargetRef& target, WindowRenderScene& scene) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!RenderBackendManager::Instance().Present(target, scene, true)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Builds a fresh scene for each paint and finds its target through the window system, which it
// holds by reference: that system has to outlive every paint.
class SceneHandler : public zwin::WindowHandler {
 public:
  explicit SceneHandler(zwin::WindowSystem& system) : system_(system) {}
  void OnPaint(zwin::WindowHandle w, zwin::PaintCause) override {
    WindowRenderScene scene;
    Scene(scene, kFrameW, kFrameH);
    RenderBackendManager::Instance().Present(system_.Find(w), scene, true);
  }

 private:
  zwin::WindowSystem& system_;
};

void BM_IdleCpuOfAPresentedWindow(benchmark::State& state) {
  if (!zwin::X11WindowSystem::Available(nullptr)) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  for (auto _ : state) {
    // Declared before the system built from it, so it is destroyed after that system.
    zsys::SteadyClock clock;
    zwin::X11WindowSystem system(clock);
    system.RegisterClass({"idle", false});
    zwin::WindowParams p;
    p.className = "idle";
    p.rect = {100, 100, 100 + kFrameW, 100 + kFrameH};
    const zwin::WindowHandle w = system.Create(p, std::make_shared<SceneHandler>(system));
    system.Show(w, zwin::ShowCommand::Show);
    WindowRenderScene scene;
    Scene(scene, kFrameW, kFrameH);
    // The first frame is presented before the CPU reading, which keeps start-up cost out of the
    // idle figure.
    PresentWhenReady(system.Find(w), scene);
    const double before = ProcessCpuMs();
    // This thread is about to block in Run, so a second one has to end the loop after the idle
    // period. It sleeps meanwhile and adds next to nothing to the process's CPU time.
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
      system.Quit(0);
    });
    system.Run();
    stopper.join();
    state.counters["cpu_ms"] = ProcessCpuMs() - before;
    // The surface is dropped while the system still exists and can look up the target whose
    // address is passed.
    RenderBackendManager::Instance().DropSurface(system.Find(w).get());
  }
}
// One pass already lasts 30 s, so the iteration count is fixed instead of being searched for.
BENCHMARK(BM_IdleCpuOfAPresentedWindow)->Iterations(1)->Unit(benchmark::kSecond);

// The baseline: a plain SDL window waiting for events.
void BM_IdleCpuOfAPlainSdlWindow(benchmark::State& state) {
  if (!zwin::X11WindowSystem::Available(nullptr)) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  for (auto _ : state) {
    // SDL reads the hint when the video subsystem starts, so it has to be set before the next
    // call.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* window =
        SDL_CreateWindow("idle", 100, 100, kFrameW, kFrameH, SDL_WINDOW_BORDERLESS);
    const double before = ProcessCpuMs();
    // Each wait below lasts at most 1,000 ms, so the deadline is tested about once a second and
    // the loop can overrun it by up to that much.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kIdleSeconds);
    SDL_Event e;
    while (std::chrono::steady_clock::now() < end) SDL_WaitEventTimeout(&e, 1000);
    // Read before the window is destroyed, so that teardown is not counted as idle cost.
    state.counters["cpu_ms"] = ProcessCpuMs() - before;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}
BENCHMARK(BM_IdleCpuOfAPlainSdlWindow)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PresentToAnX11Window(benchmark::State& state) {
  if (!zwin::X11WindowSystem::Available(nullptr)) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  system.RegisterClass({"present", false});
  zwin::WindowParams p;
  p.className = "present";
  p.rect = {0, 0, kFrameW, kFrameH};
  // No handler is given: the frames measured here come from the direct Present calls below.
  const zwin::WindowHandle w = system.Create(p, nullptr);
  system.Show(w, zwin::ShowCommand::Show);
  WindowRenderScene scene;
  Scene(scene, kFrameW, kFrameH);
  const auto target = system.Find(w);
  // Waits for the first successful present, so the timed loop starts with a target that has
  // already taken a frame.
  PresentWhenReady(target, scene);
  for (auto _ : state) RenderBackendManager::Instance().Present(target, scene, true);
  RenderBackendManager::Instance().DropSurface(target.get());
}
BENCHMARK(BM_PresentToAnX11Window)->Unit(benchmark::kMillisecond);

// The baseline: the same scene presented off-screen.
void BM_PresentOffScreen(benchmark::State& state) {
  // The same size as the X11 window's frame, so the gap between the two results comes from the way
  // to the screen and not from the pixel count.
  auto target = std::make_shared<zgpu::HeadlessRenderTarget>(kFrameW, kFrameH);
  WindowRenderScene scene;
  Scene(scene, kFrameW, kFrameH);
  PresentWhenReady(target, scene);
  for (auto _ : state) RenderBackendManager::Instance().Present(target, scene, true);
  RenderBackendManager::Instance().DropSurface(target.get());
}
BENCHMARK(BM_PresentOffScreen)->Unit(benchmark::kMillisecond);

}  // namespace
