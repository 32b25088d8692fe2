/*
 * Records the creation time, makes the context current on demand, and tears the GL objects down
 * while the context still exists.
 */
#include "render/gpu/GlDeviceState.h"

#include "platform/sys/Clock.h"
#include "render/gpu/GlBuiltinShaders.h"

GlDeviceState::GlDeviceState()
    : creationNs(zsys::Clock::Instance().NowNs()), vectorPixelSource(glshaders::kVectorPixel) {}

GlDeviceState::~GlDeviceState() {
  if (context) EnsureCurrent();
  // Must run before textures.clear() drops the weak references; an image that has since taken
  // another id is left alone.
  for (auto& [id, entry] : textures) {
    if (auto image = entry.gpuOnlyImage.lock()) {
      if (image->id == id && image->pixelsOnGpuOnly) image->pixelsOnGpuOnly = false;
    }
  }
  shaderCacheIdentity.clear();
  shaderCacheFolder.clear();
  skinShaders.clear();
  for (zgl::Program& program : vectorPrograms) program.reset();
  failedBc7.clear();
  textures.clear();
  pipeline = GlPipeline();
}

bool GlDeviceState::EnsureCurrent() {
  if (!context) return false;
  return context->IsCurrent() || context->MakeCurrent();
}
