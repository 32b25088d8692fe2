// A simulator window is a render target like any other: the GPU backend's frame for it equals,
// byte for byte, the off-screen frame of the same scene.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/RenderBackendManager.h"
#include "render/WindowRenderScene.h"
#include "support/SimWindowHarness.h"

namespace {

// Presents until the backend, started on its own thread, takes the frame (bounded real time).
bool PresentWhenReady(const zgpu::RenderTargetRef& target, WindowRenderScene& scene) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!RenderBackendManager::Instance().Present(target, scene, true)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(WindowPresent, ASimulatorWindowGetsTheOffScreenFrameByteForByte) {
  constexpr int32_t kW = 96;
  constexpr int32_t kH = 64;
  WindowRenderScene scene;
  scene.Reset(kW, kH, 255);
  scene.cornerRadius = 9;
  scene.FillRect({0, 0, kW, kH}, {0.2f, 0.3f, 0.4f, 1.0f}, nullptr);
  scene.FillRect({10, 8, 60, 40}, {0.5f, 0.1f, 0.05f, 0.6f}, nullptr);

  ztest::SimWindowHarness harness;
  zwin::SimWindowSystem& sim = harness.Sim();
  sim.RegisterClass({"scene", false});
  zwin::WindowParams p;
  p.className = "scene";
  p.rect = {30, 40, 30 + kW, 40 + kH};
  const zwin::WindowHandle w = sim.Create(p, nullptr);
  const std::shared_ptr<zwin::Window> window = sim.Find(w);
  auto offscreen = std::make_shared<zgpu::HeadlessRenderTarget>(kW, kH);

  ASSERT_TRUE(PresentWhenReady(offscreen, scene)) << "the GPU backend did not start";
  ASSERT_TRUE(PresentWhenReady(window, scene));
  const auto frames = sim.Frames();
  ASSERT_EQ(frames.size(), 1u);
  const auto reference = offscreen->LastFrame();
  EXPECT_EQ(frames[0].width, reference.width);
  EXPECT_EQ(frames[0].height, reference.height);
  EXPECT_TRUE(frames[0].bgra == reference.bgra);
  EXPECT_EQ(frames[0].bgra[3], 0);  // outside the rounded corner
  RenderBackendManager::Instance().DropSurface(window.get());
  RenderBackendManager::Instance().DropSurface(offscreen.get());
}

}  // namespace
