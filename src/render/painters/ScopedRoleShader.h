#pragma once
// The role shader of a visual around a painter's work: every item added inside the scope carries
// the shader. UI thread.

#include <functional>
#include <memory>
#include <string>

#include "render/RenderRectF.h"
#include "render/RoleShaderParamBlock.h"

struct SkinRoleVisual;
class WindowRenderScene;

// What role shaders read of the application: the player's state (0 stopped, 1 playing, 2 paused)
// for a shader's "--shader-when", and the UI script's parameters of a role. Unset functions read
// as stopped and no parameters.
struct RoleShaderSources {
  std::function<int()> playState;
  std::function<std::shared_ptr<const RoleShaderParamBlock>(const std::string& roleId)> params;
};

// Installs the sources (the application, once its player and script host exist).
void SetRoleShaderSources(RoleShaderSources sources);
const RoleShaderSources& CurrentRoleShaderSources();

class ScopedRoleShader {
 public:
  // Pushes the visual's shader over the rectangle when it has one: its source only while its
  // "--shader-when" holds for the player's state, and the script's parameters of the visual.
  ScopedRoleShader(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRectF& rect);
  ~ScopedRoleShader();
  ScopedRoleShader(const ScopedRoleShader&) = delete;
  ScopedRoleShader& operator=(const ScopedRoleShader&) = delete;

 private:
  WindowRenderScene& scene_;
  bool pushed_ = false;
};
