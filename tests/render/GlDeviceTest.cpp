// The OpenGL backend's device, surface and texture cache.

#include <gtest/gtest.h>

#include <cstring>

#include "GlBackendFixture.h"
#include "render/gpu/GlWindowSurface.h"
#include "support/CpuReferenceRenderer.h"

namespace ztest {
namespace {

constexpr RenderColorF kWhite{1, 1, 1, 1};

std::shared_ptr<PixelImage> Solid(int32_t w, int32_t h, uint32_t argb) {
  return MakeImage(w, h, [argb](int32_t, int32_t) { return argb; });
}

class GlDeviceTest : public GlBackendTest {
 protected:
  // Presents one image over the whole 64x64 scene and tells whether it drew.
  bool DrawsImage(const std::shared_ptr<PixelImage>& image) {
    WindowRenderScene scene;
    scene.Reset(64, 64, 255);
    scene.DrawImage(SceneImageRef::From(image), {0, 0, 64, 64}, nullptr, 1, 0, nullptr, false,
                    MaskShape::None, 0, 0);
    EXPECT_TRUE(Present(scene));
    return window_->LastFrame().Pixel(32, 32) != 0;
  }
  // Presents an empty frame after setting the frame counter, so the present runs frame n.
  void PresentFrame(uint64_t n) {
    Device().frameCounter = n - 1;
    WindowRenderScene scene;
    scene.Reset(8, 8, 255);
    ASSERT_TRUE(Present(scene));
  }
};

TEST_F(GlDeviceTest, DeadWindowsAndEmptySizesPresentNothing) {
  window_->SetAlive(false);
  EXPECT_EQ(Backend().CreateWindowSurface(window_), nullptr);
  EXPECT_EQ(Backend().CreateWindowSurface(nullptr), nullptr);
  window_->SetAlive(true);
  WindowRenderScene scene;
  scene.Reset(0, 0, 255);
  EXPECT_FALSE(Present(scene));
  scene.Reset(10, 10, 255);
  window_->SetClientSize(0, 10);
  EXPECT_FALSE(Present(scene));
  window_->SetClientSize(10, 10);
  EXPECT_TRUE(Present(scene));
  window_->SetAlive(false);  // destroyed after its surface was made
  EXPECT_FALSE(Present(scene));
  EXPECT_EQ(window_->FramesTaken(), 1);
}

TEST_F(GlDeviceTest, ABackendWithoutDeviceIgnoresPurgesAndServesNoWindow) {
  GlRenderBackend failed;
  failed.PurgeTextureCaches();
  EXPECT_EQ(failed.DeviceState(), nullptr);
  EXPECT_EQ(failed.CreateWindowSurface(window_), nullptr);
}

TEST_F(GlDeviceTest, AResizeReallocatesTheTargetBeforeDrawingAndTheImmediateFlagReachesTheHost) {
  WindowRenderScene scene;
  scene.Reset(40, 20, 255);
  scene.FillRect({10, 5, 30, 15}, {0, 0.5f, 0, 0.5f}, nullptr);
  window_->SetClientSize(40, 20);
  ASSERT_TRUE(Present(scene, true));
  EXPECT_TRUE(window_->LastFrame().immediate);
  window_->SetClientSize(100, 50);
  ASSERT_TRUE(Present(scene, false));
  const auto frame = window_->LastFrame();
  EXPECT_FALSE(frame.immediate);
  ASSERT_EQ(frame.width, 100);
  ASSERT_EQ(frame.height, 50);
  auto* surface = static_cast<GlWindowSurface*>(surface_.get());
  EXPECT_EQ(surface->TargetWidth(), 100);
  EXPECT_EQ(surface->TargetHeight(), 50);
  const FrameDiff diff = CompareFrames(RenderReference(scene, 100, 50), frame.bgra.data(), 400);
  EXPECT_EQ(diff.mismatched, 0) << diff.firstMismatches;
}

TEST_F(GlDeviceTest, TexturesLargerThan16384AreNeverDrawnAndThatSideIs) {
  EXPECT_FALSE(DrawsImage(Solid(16385, 16, 0xFFFFFFFF)));
  EXPECT_TRUE(Device().textures.empty());

  // A 16384 x 16384 coverage mask (256 MiB) uploads and draws.
  auto mask = std::make_shared<PixelImage>(MemCategory::UiNode, "test.mask");
  ASSERT_TRUE(mask->Allocate(16384 / 4, 16384));
  mask->width = 16384;
  mask->stride = 16384;
  mask->format = PixelImageFormat::Coverage8;
  std::memset(mask->pixels, 0xFF, mask->storage.size);
  mask->dropPixelsAfterUpload = true;
  WindowRenderScene scene;
  scene.Reset(64, 64, 255);
  scene.DrawTintedImage(SceneImageRef::From(mask), {0, 0, 64, 64}, kWhite, nullptr, false);
  ASSERT_TRUE(Present(scene));
  EXPECT_EQ(window_->LastFrame().Pixel(32, 32), 0xFFFFFFFFu);
  EXPECT_EQ(Device().textures.size(), 1u);
}

TEST_F(GlDeviceTest, AnImageWhoseStrideOverrunsItsBufferIsNotUploaded) {
  auto image = Solid(8, 8, 0xFFFFFFFF);
  image->stride = 64;  // 8 rows of 64 bytes would read past the 256-byte buffer
  EXPECT_FALSE(DrawsImage(image));
  image->stride = 32;
  EXPECT_TRUE(DrawsImage(image));
}

TEST_F(GlDeviceTest, DroppedPixelsLiveOnTheGpuUntilTheBackendGoes) {
  auto image = Solid(8, 8, 0xFF336699);
  image->dropPixelsAfterUpload = true;
  auto kept = Solid(8, 8, 0xFF336699);
  ASSERT_TRUE(DrawsImage(image));
  ASSERT_TRUE(DrawsImage(kept));
  EXPECT_EQ(image->pixels, nullptr);
  EXPECT_EQ(image->storage.data, nullptr);
  EXPECT_TRUE(image->pixelsOnGpuOnly);
  EXPECT_TRUE(image->IsDrawable());
  EXPECT_TRUE(DrawsImage(image));  // frame 3, from the texture alone
  EXPECT_EQ(Device().textures.at(image->id).keepAlive, 1800u);

  surface_.reset();
  backend_.reset();
  EXPECT_FALSE(image->IsDrawable());
  EXPECT_TRUE(kept->IsDrawable());
}

TEST_F(GlDeviceTest, TexturesExpireByAgeAndAForcedPurgeTakesPinnedOnesToo) {
  auto aged = Solid(4, 4, 0xFFFFFFFF);
  auto pinned = Solid(4, 4, 0xFFFFFFFF);
  pinned->keepTextureWhileAlive = true;
  Device().frameCounter = 99;
  WindowRenderScene scene;
  scene.Reset(8, 8, 255);
  scene.residentImages.push_back(SceneImageRef::From(aged));
  scene.residentImages.push_back(SceneImageRef::From(pinned));
  ASSERT_TRUE(Present(scene));  // frame 100
  EXPECT_EQ(Device().textures.at(aged->id).lastUsed, 100u);

  PresentFrame(360);  // purge: 100 + 300 is not below 360
  EXPECT_EQ(Device().textures.count(aged->id), 1u);
  PresentFrame(420);  // purge: 400 < 420
  EXPECT_EQ(Device().textures.count(aged->id), 0u);
  EXPECT_EQ(Device().textures.count(pinned->id), 1u);

  Backend().PurgeTextureCaches();
  EXPECT_TRUE(Device().textures.empty());
}

// A frame that redraws only a corner of the window leaves its image undrawn but still shown: its
// texture counts as used in that frame, through the window's last frame and after its surface.
TEST_F(GlDeviceTest, AnImageShownButNotRedrawnCountsAsUsedInTheFrameThatShowedIt) {
  auto image = Solid(4, 4, 0xFF336699);
  WindowRenderScene scene;
  scene.Reset(64, 64, 255);
  scene.DrawImage(SceneImageRef::From(image), {0, 0, 16, 16}, nullptr, 1, 0, nullptr, false,
                  MaskShape::None, 0, 0);
  scene.FillRect({40, 40, 60, 60}, kWhite, nullptr);
  Device().frameCounter = 99;
  ASSERT_TRUE(Present(scene));  // frame 100 draws it
  SceneDamage corner;
  corner.whole = false;
  corner.rects = {{40, 40, 60, 60}};
  Device().frameCounter = 399;
  ASSERT_TRUE(surface_->Present(scene, false, corner));  // frame 400 only shows it
  ASSERT_FALSE(window_->LastFrame().damage.empty());
  Device().frameCounter = 419;
  ASSERT_TRUE(surface_->Present(scene, false, corner));  // frame 420 purges
  EXPECT_EQ(Device().textures.at(image->id).lastUsed, 420u);

  surface_.reset();   // the window's last frame showed it in frame 420
  PresentFrame(720);  // purge: 420 + 300 is not below 720
  EXPECT_EQ(Device().textures.count(image->id), 1u);
  PresentFrame(780);  // purge: 720 < 780
  EXPECT_EQ(Device().textures.count(image->id), 0u);
}

}  // namespace
}  // namespace ztest
