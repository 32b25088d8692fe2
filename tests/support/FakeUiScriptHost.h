#pragma once
// A UI script host for tests: activity, role angles, shader parameters and per-role opacity
// overrides set by hand; the overrides are written into the skin and put back as the real host
// does, and the overlay is one triangle. Counts every call.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/UiScriptHost.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinPackage.h"

namespace ztest {

class FakeUiScriptHost final : public UiScriptHost {
 public:
  bool active = true;
  std::map<std::string, float, std::less<>> angles;
  std::map<std::string, std::shared_ptr<const RoleShaderParamBlock>, std::less<>> params;
  std::map<std::string, int32_t, std::less<>> opacity;  // percent
  int applied = 0;
  int restored = 0;
  int overlays = 0;

  bool IsActive() const override { return active; }
  float RoleAngle(std::string_view roleId) const override {
    const auto it = angles.find(roleId);
    return it != angles.end() ? it->second : 0.0f;
  }
  std::shared_ptr<const RoleShaderParamBlock> RoleShaderParams(
      std::string_view roleId) const override {
    const auto it = params.find(roleId);
    return active && it != params.end() ? it->second : nullptr;
  }
  void ApplyRoleOverrides(SkinPackage& package) override {
    ++applied;
    RestoreRoleOverrides(package);
    for (const auto& [id, percent] : opacity) {
      if (SkinRoleVisual* v = package.FindVisual(id)) {
        saved_.emplace_back(id, v->opacity);
        v->opacity = percent;
      }
    }
  }
  void RestoreRoleOverrides(SkinPackage& package) override {
    ++restored;
    for (const auto& [id, percent] : saved_) {
      if (SkinRoleVisual* v = package.FindVisual(id)) v->opacity = percent;
    }
    saved_.clear();
  }
  void BuildOverlay(WindowRenderScene& scene, int width, int height) override {
    ++overlays;
    if (active && width > 0 && height > 0) scene.AddTriangle(0, 0, 10, 0, 0, 10, {1, 1, 1, 1});
  }

 private:
  std::vector<std::pair<std::string, int32_t>> saved_;
};

}  // namespace ztest
