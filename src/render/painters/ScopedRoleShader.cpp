/*
 * Keeps the application's play-state function and script host in one shared slot, and holds a
 * visual's shader on the scene for the life of a scope object. Both getters have a fallback, so
 * painters work before anything is installed. The host is a plain pointer and must outlive its use
 * here.
 */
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

int CurrentPlayState() {
  const RoleShaderSources& sources = Sources();
  return sources.playState ? sources.playState() : 0;
}

UiScriptHost& CurrentUiScriptHost() {
  static InactiveUiScriptHost inactive;
  UiScriptHost* script = Sources().script;
  return script ? *script : inactive;
}

std::shared_ptr<const std::string> ShaderSourceIfActive(const SkinRoleVisual& visual) {
  const int state = CurrentPlayState();
  if (!visual.ShaderWhenActive(state == kPlaying, state == kPaused)) return nullptr;
  return visual.shaderSource;
}

ScopedRoleShader::ScopedRoleShader(WindowRenderScene& scene, const SkinRoleVisual& visual,
                                   const RenderRectF& rect)
    : scene_(scene) {
  if (visual.shader.empty()) return;
  // Pushed even when the source is null because the visual's condition does not hold.
  scene_.PushShader(visual.shader, ShaderSourceIfActive(visual), rect,
                    CurrentUiScriptHost().RoleShaderParams(visual.id));
  // Set only after a push, so a visual without a shader pops nothing and the scene's pushes and
  // pops stay paired.
  pushed_ = true;
}

ScopedRoleShader::~ScopedRoleShader() {
  if (pushed_) scene_.PopShader();
}
