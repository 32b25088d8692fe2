#include "render/painters/ScopedRoleShader.h"

#include "render/WindowRenderScene.h"
#include "skin/SkinRoleVisual.h"

namespace {

constexpr int kPlaying = 1;
constexpr int kPaused = 2;

RoleShaderSources& Sources() {
  static RoleShaderSources sources;
  return sources;
}

}  // namespace

void SetRoleShaderSources(RoleShaderSources sources) { Sources() = std::move(sources); }

const RoleShaderSources& CurrentRoleShaderSources() { return Sources(); }

ScopedRoleShader::ScopedRoleShader(WindowRenderScene& scene, const SkinRoleVisual& visual,
                                   const RenderRectF& rect)
    : scene_(scene) {
  if (visual.shader.empty()) return;
  const RoleShaderSources& sources = Sources();
  const int state = sources.playState ? sources.playState() : 0;
  std::shared_ptr<const std::string> source;
  if (visual.ShaderWhenActive(state == kPlaying, state == kPaused)) source = visual.shaderSource;
  std::shared_ptr<const RoleShaderParamBlock> params;
  if (sources.params) params = sources.params(visual.id);
  scene_.PushShader(visual.shader, std::move(source), rect, std::move(params));
  pushed_ = true;
}

ScopedRoleShader::~ScopedRoleShader() {
  if (pushed_) scene_.PopShader();
}
