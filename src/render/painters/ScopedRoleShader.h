#pragma once
// The role shader of a visual around a painter's work: every item added inside the scope carries
// the shader. UI thread.

#include <functional>
#include <memory>
#include <string>

#include "image/RenderRectF.h"
#include "render/RoleShaderParamBlock.h"
#include "render/UiScriptHost.h"

struct SkinRoleVisual;
class WindowRenderScene;

// What the painters read of the application: the player's state (0 stopped, 1 playing,
// 2 paused) for a role shader's "--shader-when" and for shader-only decorations, and the UI script
// host for role shader parameters and role angles. An unset state reads as stopped; a null host
// is the inactive one.
struct RoleShaderSources {
  std::function<int()> playState;
  UiScriptHost* script = nullptr;
};

// Installs the sources (the application, once its player and script host exist).
void SetRoleShaderSources(RoleShaderSources sources);
const RoleShaderSources& CurrentRoleShaderSources();
// The player's state through the installed function.
int CurrentPlayState();
// The installed script host, else an inactive one.
UiScriptHost& CurrentUiScriptHost();
// The visual's shader source while its "--shader-when" holds for the player's state, else empty.
std::shared_ptr<const std::string> ShaderSourceIfActive(const SkinRoleVisual& visual);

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
