// A frame that meets the program's end while it compiles its programs: the compiles left are
// skipped and nothing of the frame is shown, whether the end is a termination signal or a close
// waiting for the window; a close that goes away leaves the next frame drawn whole.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "GlBackendFixture.h"
#include "platform/sys/TerminationSignals.h"
#include "render/RenderEnd.h"
#include "support/CpuReferenceRenderer.h"

namespace ztest {
namespace {

constexpr MaskShape kMasks[] = {MaskShape::Circle, MaskShape::RoundedRect, MaskShape::Sector};

// An image under each mask shape: each shape's program is made at its first use, in this order.
WindowRenderScene MaskedImages() {
  static const std::shared_ptr<PixelImage> white =
      MakeImage(8, 8, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  WindowRenderScene scene;
  scene.Reset(64, 64, 255);
  float left = 2;
  for (const MaskShape mask : kMasks) {
    scene.DrawImage(SceneImageRef::From(white), {left, 20, left + 18, 38}, nullptr, 1, 0, nullptr,
                    false, mask, 4, 90);
    left += 21;
  }
  return scene;
}

// Which mask shapes' textured programs are made, as "1" or "0" each.
std::string Linked(const GlPipeline& pipeline) {
  std::string out;
  for (const MaskShape mask : kMasks)
    out += pipeline.MainProgramLinked(true, static_cast<int>(mask)) ? "1" : "0";
  return out;
}

class GlFrameEndTest : public GlBackendTest {
 protected:
  void TearDown() override { SetRenderEndCheck(nullptr); }
};

TEST_F(GlFrameEndTest, ACloseWaitingSkipsTheCompilesLeftAndTheNextFrameIsDrawnWhole) {
  const WindowRenderScene scene = MaskedImages();
  Backend();
  // The close comes after the first shape's program was compiled.
  int asks = 0;
  bool closeWaits = false;
  SetRenderEndCheck([&] {
    if (++asks == 2) closeWaits = true;
    return closeWaits;
  });
  EXPECT_FALSE(Present(scene));
  EXPECT_EQ(Linked(Device().pipeline), "100");
  EXPECT_EQ(window_->FramesTaken(), 0);

  // The close was taken and refused: the next frame makes what was left and shows it all.
  closeWaits = false;
  ASSERT_TRUE(Present(scene));
  EXPECT_EQ(Linked(Device().pipeline), "111");
  const auto frame = window_->LastFrame();
  const FrameDiff diff = CompareFrames(RenderReference(scene, 64, 64), frame.bgra.data(), 64 * 4);
  EXPECT_EQ(diff.mismatched, 0) << diff.firstMismatches;
  EXPECT_GE(diff.compared, 2500);
}

// In the death test's child, on a fresh GL context: SIGTERM comes while the frame compiles (the
// second time the frame asks whether the program is ending). Exits 0 when the compiles after it
// were skipped and no frame reached the window, else names what went wrong.
[[noreturn]] void SignalDuringTheCompiles() {
  UseSoftwareGl();
  zsys::InstallTerminationHandlers();
  zsys::TakeTerminationRequests();
  GlRenderBackend::Options options;
  options.shaderCacheIdentity = std::string();  // no disk cache
  GlRenderBackend backend(options);
  if (!backend.Initialize()) {
    std::fprintf(stderr, "no GL backend\n");
    std::_Exit(2);
  }
  backend.Adopt();
  auto window = std::make_shared<zgpu::HeadlessRenderTarget>(64, 64);
  const std::unique_ptr<IWindowRenderSurface> surface = backend.CreateWindowSurface(window);
  int asks = 0;
  SetRenderEndCheck([&asks] {
    if (++asks == 2) raise(SIGTERM);
    return false;
  });
  const bool shown = surface && surface->Present(MaskedImages(), false);
  const std::string linked = Linked(backend.DeviceState()->pipeline);
  if (shown || window->FramesTaken() != 0 || linked != "100" ||
      zsys::TerminationRequestSignal() != SIGTERM) {
    std::fprintf(stderr, "shown=%d frames=%d linked=%s signal=%d\n", shown ? 1 : 0,
                 window->FramesTaken(), linked.c_str(), zsys::TerminationRequestSignal());
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(GlFrameEndDeathTest, ASignalDuringTheCompilesSkipsTheRestAndShowsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SignalDuringTheCompiles(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ztest
