#include "render/gpu/GlRenderBackend.h"

#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "platform/fs/FileSystem.h"
#include "image/Bc7Decoder.h"
#include "render/gpu/GlDeviceState.h"
#include "render/gpu/GlWindowSurface.h"
#include "render/gpu/ShaderDiskCache.h"

namespace {

constexpr char16_t kBackendName[] = u"OpenGL 4.5 / EGL";
constexpr int32_t kWarmTargetSide = 4;
constexpr int32_t kWarmCoverageSide = 3;

}  // namespace

GlRenderBackend::GlRenderBackend() : GlRenderBackend(Options()) {}

GlRenderBackend::GlRenderBackend(Options options) : options_(std::move(options)) {}

GlRenderBackend::~GlRenderBackend() = default;

std::u16string GlRenderBackend::Name() const { return kBackendName; }

std::string GlRenderBackend::Renderer() const {
  return state_ && state_->context ? state_->context->Renderer() : std::string();
}

bool GlRenderBackend::Initialize() {
  state_.reset();
  auto state = std::make_unique<GlDeviceState>();
  std::string error;
  state->context = zgpu::GlContext::Create(&error);
  if (!state->context) return false;
  // Window coordinates with the top row first, like the scene's, and depth 0..1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);

  try {
    state->shaderCacheIdentity = options_.shaderCacheIdentity.has_value()
                                     ? *options_.shaderCacheIdentity
                                     : ShaderCacheIdentity();
    if (!state->shaderCacheIdentity.empty()) {
      state->shaderCacheFolder = options_.shaderCacheFolder.has_value()
                                     ? *options_.shaderCacheFolder
                                     : zfs::JoinPath(GetAppDataDir(true), kShaderCacheFolderName);
      PruneShaderCache(state->shaderCacheFolder);
    }
  } catch (const std::exception&) {
    // The disk cache never fails the start; it is simply off.
  }
  RuntimeLog::Instance().Printf("[shader-cache] identity=%s",
                                state->shaderCacheIdentity.empty()
                                    ? "unavailable; disk cache disabled"
                                    : state->shaderCacheIdentity.c_str());

  if (!state->pipeline.CreateMain()) return false;
  state->pipeline.CreateOverlay();
  state_ = std::move(state);
  // Images held as BC7 blocks that a CPU user needs go through the CPU decoder.
  Bc7DecodeHook.store(&DecodeBc7ImageHook);
  WarmPrograms();
  state_->context->ReleaseCurrent();
  return true;
}

// llvmpipe compiles a program's machine code at its first draw in each state it is drawn in (the
// blend, and each sampled texture's format, filter and whether its sides are powers of two). One
// draw of each program linked at the start, on the start thread, in the state the frames draw it
// in, keeps that cost away from the first frames; a draw in another state would only add a
// variant no frame uses.
void GlRenderBackend::WarmPrograms() {
  GlPipeline& p = state_->pipeline;
  zgl::Framebuffer framebuffer = zgl::MakeFramebuffer();
  zgl::Texture color = zgl::MakeTexture(GL_TEXTURE_2D);
  // Text coverage: one byte a pixel, drawn unfiltered at its own size, sides rarely powers of two.
  zgl::Texture coverage = zgl::MakeTexture(GL_TEXTURE_2D);
  if (!framebuffer || !color || !coverage) return;
  glTextureStorage2D(color.get(), 1, GL_RGBA8, kWarmTargetSide, kWarmTargetSide);
  glTextureStorage2D(coverage.get(), 1, GL_R8, kWarmCoverageSide, kWarmCoverageSide);
  glNamedFramebufferTexture(framebuffer.get(), GL_COLOR_ATTACHMENT0, color.get(), 0);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
  glViewport(0, 0, kWarmTargetSide, kWarmTargetSide);
  glEnable(GL_BLEND);
  glBindBufferRange(GL_UNIFORM_BUFFER, 0, p.constants.get(), 0, sizeof(GpuDrawConstants));
  struct Warm {
    GLuint program;
    GLuint layout;
    bool instanced;
    GLuint texture;
    GLuint sampler;
    GLenum source;  // blend factors
    GLenum destination;
  };
  // The corners multiply what is drawn by their coverage; everything else is source-over.
  std::vector<Warm> warms = {
      {p.cornerProgram.get(), p.mainLayout.get(), false, 0, 0, GL_ZERO, GL_SRC_ALPHA},
      {p.spriteProgram.get(), p.instanceLayout.get(), true, p.white.get(), p.linearSampler.get(),
       GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
      {p.maskProgram.get(), p.instanceLayout.get(), true, coverage.get(), p.pointSampler.get(),
       GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
  };
  for (int textured = 0; textured < 2; ++textured) {
    for (int mask = 0; mask < GlPipeline::kMaskShapes; ++mask) {
      if (p.MainProgramLinked(textured != 0, mask)) {
        warms.push_back({p.MainProgram(textured != 0, mask), p.mainLayout.get(), false,
                         p.white.get(), p.linearSampler.get(), GL_ONE, GL_ONE_MINUS_SRC_ALPHA});
      }
    }
  }
  for (const Warm& w : warms) {
    if (!w.program || !w.layout) continue;
    glUseProgram(w.program);
    glBindVertexArray(w.layout);
    glBlendFunc(w.source, w.destination);
    if (w.texture) glBindTextureUnit(0, w.texture);
    if (w.sampler) glBindSampler(0, w.sampler);
    if (w.instanced) {
      glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 1);
    } else {
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
  }
  glFinish();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glUseProgram(0);
  glBindVertexArray(0);
}

void GlRenderBackend::Adopt() {
  if (state_) state_->EnsureCurrent();
}

std::unique_ptr<IWindowRenderSurface> GlRenderBackend::CreateWindowSurface(
    const zgpu::RenderTargetRef& window) {
  if (!state_ || !window || !window->Alive()) return nullptr;
  return std::make_unique<GlWindowSurface>(window, state_.get());
}

void GlRenderBackend::PurgeTextureCaches() {
  if (!state_ || !state_->EnsureCurrent()) return;
  state_->PurgeTextures(true);
}

bool GlRenderBackend::WaitForBackgroundWork(int64_t timeoutMs) {
  return !state_ || state_->shaderCompiler.WaitIdle(timeoutMs);
}
