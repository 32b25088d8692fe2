#pragma once
// What the renderer and the skin windows use of the main window's UI effect script host: whether
// a script runs, its per-role rotation and shader parameters, the per-frame overrides it writes
// into the skin's visuals around a frame, and the overlay it adds to the frame's scene. The
// scripting host implements it; until a script host exists the inactive host answers. UI thread.

#include <memory>
#include <string_view>

#include "render/RoleShaderParamBlock.h"

class SkinPackage;
class WindowRenderScene;

class UiScriptHost {
 public:
  virtual ~UiScriptHost() = default;

  // True while a script is loaded and runs its frames.
  virtual bool IsActive() const = 0;
  // Degrees the script set for the role this frame; 0 when none.
  virtual float RoleAngle(std::string_view roleId) const = 0;
  // The role's eight parameter slots; empty unless a script is active and set some.
  virtual std::shared_ptr<const RoleShaderParamBlock> RoleShaderParams(
      std::string_view roleId) const = 0;
  // Writes the frame's overrides (opacity, colours, window opacity) into the skin's visuals,
  // saving what they replace; RestoreRoleOverrides puts the saved values back after the frame.
  virtual void ApplyRoleOverrides(SkinPackage& package) = 0;
  virtual void RestoreRoleOverrides(SkinPackage& package) = 0;
  // Appends the script's overlay to a built scene of the given size.
  virtual void BuildOverlay(WindowRenderScene& scene, int width, int height) = 0;
};

// A host without a script: inactive, no angles or parameters, no overrides, no overlay.
class InactiveUiScriptHost final : public UiScriptHost {
 public:
  bool IsActive() const override { return false; }
  float RoleAngle(std::string_view) const override { return 0; }
  std::shared_ptr<const RoleShaderParamBlock> RoleShaderParams(std::string_view) const override {
    return nullptr;
  }
  void ApplyRoleOverrides(SkinPackage&) override {}
  void RestoreRoleOverrides(SkinPackage&) override {}
  void BuildOverlay(WindowRenderScene&, int, int) override {}
};
