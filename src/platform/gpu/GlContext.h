#pragma once
// An OpenGL 4.5 core context that needs no window, display or DRM device (Mesa's surfaceless EGL
// platform; llvmpipe where there is no GPU). One thread at a time may have it current: the thread
// that makes it releases it, another thread makes it current later.

#include <cstdint>
#include <memory>
#include <string>

namespace zgpu {

class GlContext {
 public:
  virtual ~GlContext() = default;

  // Makes the context current on the calling thread (no surface). False when EGL refuses.
  virtual bool MakeCurrent() = 0;
  // Leaves the calling thread without a current context.
  virtual void ReleaseCurrent() = 0;
  // True when this context is current on the calling thread.
  virtual bool IsCurrent() const = 0;
  // GL_RENDERER and GL_VERSION texts, read at creation.
  virtual const std::string& Renderer() const = 0;
  virtual const std::string& Version() const = 0;

  // Makes a context and leaves it current on the calling thread. Null with a reason in *error.
  static std::unique_ptr<GlContext> Create(std::string* error);

  // Call before the first context and before the process starts other threads (it sets the
  // environment Mesa reads): when Mesa's software rasteriser will draw, it gets
  // kSoftwareRasterThreads threads instead of one per core, unless LP_NUM_THREADS is set.
  // driFolder is where the GPU render nodes would be. True when the renderer will be software.
  // Mesa's shader cache is also turned off when the disk it would be made on has less than
  // cacheRoomBytes free (see kShaderCacheRoomBytes), unless the user set the switch.
  static bool PrepareEnvironment(const std::string& driFolder = "/dev/dri",
                                 uint64_t cacheRoomBytes = kShaderCacheRoomBytes);

 private:
  static constexpr uint64_t kShaderCacheRoomBytes = uint64_t{16} << 20;
};

// The folder Mesa keeps its shader cache under: MESA_SHADER_CACHE_DIR, else XDG_CACHE_HOME, else
// ~/.cache. Empty when none is known.
std::string ShaderCacheBaseFolder();

// Rasteriser threads of the software renderer: none, it draws on the thread that asks. Nearly
// every frame while playing changes a few per cent of one window; with threads each such frame
// woke every one of them about three times, for two to three times the wake-ups and about a third
// more CPU. A whole main window still draws in about 20 ms and a full-screen window of 120 items
// in about 26 ms, within the 33 ms frame.
inline constexpr int kSoftwareRasterThreads = 0;

}  // namespace zgpu
