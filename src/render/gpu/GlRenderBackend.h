#pragma once
// The OpenGL implementation of the render backend: an OpenGL 4.5 core context on EGL's
// surfaceless platform (llvmpipe without a GPU), the built-in programs, the texture cache and the
// skin shaders with their disk cache. Initialize runs on the manager's start thread and leaves the
// context released; the UI thread makes it current at adoption and uses it from then on.

#include <memory>
#include <optional>
#include <string>

#include "render/IRenderBackend.h"

class GlDeviceState;

class GlRenderBackend final : public IRenderBackend {
 public:
  struct Options {
    // The disk cache folder; unset means "shader-cache" in the data directory.
    std::optional<std::u16string> shaderCacheFolder;
    // The cache identity; unset means ShaderCacheIdentity(), empty turns the disk cache off.
    std::optional<std::string> shaderCacheIdentity;
  };

  GlRenderBackend();
  explicit GlRenderBackend(Options options);
  ~GlRenderBackend() override;

  // Makes the context, the pipeline objects and the disk cache settings, warms every built-in
  // program with one draw and releases the context. False leaves no device state.
  bool Initialize();

  std::u16string Name() const override;
  std::string Renderer() const override;
  std::unique_ptr<IWindowRenderSurface> CreateWindowSurface(
      const zgpu::RenderTargetRef& window) override;
  void PurgeTextureCaches() override;
  void Adopt() override;
  bool WaitForBackgroundWork(int64_t timeoutMs) override;

  // The device state (null before a successful Initialize).
  GlDeviceState* DeviceState() const { return state_.get(); }

 private:
  void WarmPrograms();

  Options options_;
  std::unique_ptr<GlDeviceState> state_;
};
