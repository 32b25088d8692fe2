#pragma once
// A GPU backend on Mesa's software rasteriser (shader cache off) with a headless window, for tests
// that read frames back. The disk cache of skin shaders lives in a temporary data folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/WindowRenderScene.h"
#include "render/gpu/GlDeviceState.h"
#include "render/gpu/GlRenderBackend.h"
#include "support/TempDir.h"

namespace ztest {

// Must run before the first GL context of the process. Two rasteriser threads keep the test run
// light beside the other test programs that CTest runs at the same time.
inline void UseSoftwareGl() {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  setenv("LP_NUM_THREADS", "2", 0);
}

// Makes a premultiplied BGRA image filled by fn(x, y) -> 0xAARRGGBB.
template <typename Fn>
std::shared_ptr<PixelImage> MakeImage(int32_t w, int32_t h, Fn fn) {
  auto image = std::make_shared<PixelImage>(MemCategory::General, "test.image");
  if (!image->Allocate(w, h)) return nullptr;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = fn(x, y);
      uint8_t* p = image->pixels + y * image->stride + x * 4;
      p[0] = c & 0xFF;
      p[1] = c >> 8 & 0xFF;
      p[2] = c >> 16 & 0xFF;
      p[3] = c >> 24;
    }
  }
  return image;
}

class GlBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { UseSoftwareGl(); }

  // Makes the backend (once per test) with the given cache identity (unset: the real one).
  GlRenderBackend& Backend(std::optional<std::string> identity = std::nullopt) {
    if (!backend_) {
      GlRenderBackend::Options options;
      options.shaderCacheFolder = CacheFolder();
      options.shaderCacheIdentity = std::move(identity);
      backend_ = std::make_unique<GlRenderBackend>(options);
      EXPECT_TRUE(backend_->Initialize());
      backend_->Adopt();
    }
    return *backend_;
  }
  GlDeviceState& Device() { return *Backend().DeviceState(); }
  std::u16string CacheFolder() const;

  // Presents through a surface of this window (made on first use).
  bool Present(const WindowRenderScene& scene, bool immediate = false) {
    if (!surface_) surface_ = Backend().CreateWindowSurface(window_);
    return surface_ && surface_->Present(scene, immediate);
  }

  TempDir data_;
  std::shared_ptr<zgpu::HeadlessRenderTarget> window_ =
      std::make_shared<zgpu::HeadlessRenderTarget>(64, 64);
  std::unique_ptr<GlRenderBackend> backend_;
  std::unique_ptr<IWindowRenderSurface> surface_;
};

}  // namespace ztest
