#pragma once
// An OpenGL 4.5 core context that needs no window, display or DRM device (Mesa's surfaceless EGL
// platform; llvmpipe where there is no GPU). One thread at a time may have it current: the thread
// that makes it releases it, another thread makes it current later.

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
};

}  // namespace zgpu
