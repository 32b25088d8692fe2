#pragma once
// The GPU backend behind the render backend manager, and the per-window surface it makes.
// Windows are render target hosts (platform/gpu/RenderTargetHost.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/RenderRectF.h"
#include "platform/gpu/RenderTargetHost.h"

class WindowRenderScene;

struct SceneFootprint;

// What of a frame to draw again: the whole window, or rectangles (logical window pixels) outside
// which the frame shown before stays as it is. With the frame's footprint, settled flags its
// items that stand as in the frame before (see DiffSceneFootprints): a surface may keep what such
// items drew under a changing one instead of drawing them again. A whole frame may come with its
// footprint too (settled is not read then).
struct SceneDamage {
  bool whole = true;
  std::vector<RenderRectF> rects;
  const SceneFootprint* footprint = nullptr;
  std::vector<uint8_t> settled;
};

class IWindowRenderSurface {
 public:
  // Releases the window's GPU target.
  virtual ~IWindowRenderSurface() = default;
  // Draws the damaged parts of the scene into the window and shows them (the whole scene when
  // the surface has no earlier frame of this size); false when nothing was shown.
  virtual bool Present(const WindowRenderScene& scene, bool immediate,
                       const SceneDamage& damage = SceneDamage{}) = 0;
};

class IRenderBackend {
 public:
  virtual ~IRenderBackend() = default;
  // The backend's display name.
  virtual std::u16string Name() const = 0;
  // The device that draws, for logs (the GL renderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
  // empty when the backend cannot say.
  virtual std::string Renderer() const { return {}; }
  // A surface for the window, or null when the backend cannot serve it.
  virtual std::unique_ptr<IWindowRenderSurface> CreateWindowSurface(
      const zgpu::RenderTargetRef& window) = 0;
  // Drops every cached GPU texture and skin shader, so the next frame uploads again.
  virtual void PurgeTextureCaches() = 0;
  // Called on the UI thread when the manager takes the backend over from its start thread.
  virtual void Adopt() {}
  // Waits up to timeoutMs for work the backend does in the background (skin shaders compiling)
  // to finish; true when none is left. Windows waiting for it are asked to repaint anyway; this
  // serves console tools and tests, which have no message loop.
  virtual bool WaitForBackgroundWork(int64_t timeoutMs) {
    (void)timeoutMs;
    return true;
  }
};
