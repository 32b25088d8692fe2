// The role overrides of the UI script: the frame's opacity and colour stores written into the
// skin's visuals around one paint and put back after it, the shader-parameter store, and the
// roles whose visibility the script switched.
#include <algorithm>
#include <cmath>

#include "scripting/LuaUiScriptHostImpl.h"
#include "scripting/UiScriptApp.h"
#include "skin/SkinPackage.h"

namespace {

constexpr std::string_view kMainWindowRole = "main.window";
constexpr float kOpacityFractionLimit = 1.0001f;  // at most this reads as a fraction of 1
constexpr int32_t kFullOpacity = 100;
constexpr size_t kMaxShaderRoles = 256;

uint8_t AlphaByte(float fraction) {
  return static_cast<uint8_t>(
      std::clamp(std::round(std::clamp(fraction, 0.0f, 1.0f) * 255), 0.0f, 255.0f));
}

int32_t OpacityPercent(float value) {
  const float percent =
      value <= kOpacityFractionLimit ? std::round(value * 100) : std::round(value);
  return static_cast<int32_t>(std::clamp(percent, 0.0f, static_cast<float>(kFullOpacity)));
}

}  // namespace

void LuaUiScriptHost::Impl::SaveVisualState(const SkinRoleVisual& v) {
  for (const SavedVisualState& s : saved) {
    if (s.id == v.id) return;
  }
  saved.push_back(
      {v.id, v.opacity, v.color, v.colorAlpha, v.hasColor, v.listBg, v.listBgAlpha, v.hasListBg});
}

void LuaUiScriptHost::Impl::ApplyRoleOverrides(SkinPackage& package) {
  RestoreRoleOverrides(package);
  saved.clear();
  if (package.visuals.empty()) return;

  if (hasWindowOpacity || hasControlOpacity) {
    if (SkinRoleVisual* window = package.FindVisual(kMainWindowRole)) {
      SaveVisualState(*window);
      // The window's background alpha is the opacity the scene gives the whole window.
      if (hasWindowOpacity) window->listBgAlpha = AlphaByte(windowOpacity);
    }
  }
  for (const auto& [role, value] : opacity) {
    if (SkinRoleVisual* v = package.FindVisual(role)) {
      SaveVisualState(*v);
      v->opacity = OpacityPercent(value);
    }
  }
  for (const auto& [role, c] : color) {
    if (SkinRoleVisual* v = package.FindVisual(role)) {
      SaveVisualState(*v);
      const uint32_t rgb = c.red | (c.green << 8) | (static_cast<uint32_t>(c.blue) << 16);
      const uint8_t a = AlphaByte(c.alpha);
      v->color = rgb;
      v->colorAlpha = a;
      v->hasColor = true;
      if (role == kMainWindowRole || v->kind == SkinVisualKind::Window ||
          v->kind == SkinVisualKind::Decoration) {
        v->listBg = rgb;
        v->listBgAlpha = a;
        v->hasListBg = true;
      }
    }
  }
}

void LuaUiScriptHost::Impl::RestoreRoleOverrides(SkinPackage& package) {
  for (const SavedVisualState& s : saved) {
    if (SkinRoleVisual* v = package.FindVisual(s.id)) {
      v->opacity = s.opacity;
      v->color = s.color;
      v->colorAlpha = s.colorAlpha;
      v->hasColor = s.hasColor;
      v->listBg = s.background;
      v->listBgAlpha = s.backgroundAlpha;
      v->hasListBg = s.hasBackground;
    }
  }
  saved.clear();
}

void LuaUiScriptHost::Impl::RestoreTouchedVisibility() {
  if (clearVisible) {
    for (const std::string& role : touchedVisibility) clearVisible(role);
  }
  touchedVisibility.clear();
}

bool LuaUiScriptHost::Impl::SetShaderParam(std::string_view role, int slot,
                                           const std::array<float, 4>& values, bool* tooMany) {
  *tooMany = false;
  SkinPackage* skin = app ? app->Skin() : nullptr;
  if (!skin || !skin->FindVisual(role)) return false;
  auto it = shaderParams.find(role);
  if (it == shaderParams.end()) {
    if (shaderParams.size() >= kMaxShaderRoles) {
      *tooMany = true;
      return false;
    }
  } else if (it->second && it->second->slots[static_cast<size_t>(slot - 1)] == values) {
    return true;  // painters keep the array they hold
  }
  // Copy on write: a painter's pointer keeps the array it captured.
  auto block = it != shaderParams.end() && it->second
                   ? std::make_shared<RoleShaderParamBlock>(*it->second)
                   : std::make_shared<RoleShaderParamBlock>();
  block->slots[static_cast<size_t>(slot - 1)] = values;
  if (it == shaderParams.end())
    shaderParams.emplace(std::string(role), std::move(block));
  else
    it->second = std::move(block);
  return true;
}
