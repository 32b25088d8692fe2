// SkinPackage: the read side of a loaded skin that windows, layout, painters and the controller
// use: visuals by id and by window role, :root variables and window resizability.
#include <algorithm>

#include "foundation/CssColor.h"
#include "skin/SkinPackage.h"

namespace {

constexpr std::string_view kWindowSuffix = ".window";
constexpr std::string_view kVariablePrefix = "--";
constexpr uint8_t kFixedSize = 1;
constexpr uint8_t kResizable = 2;
constexpr uint8_t kFlexGrow = 2;

// Callers may give a name with or without the dashes: "accent" and "--accent" both become
// "--accent".
std::string VariableName(std::string_view name) {
  if (name.starts_with(kVariablePrefix)) return std::string(name);
  return std::string(kVariablePrefix) + std::string(name);
}

}  // namespace

// Null when no visual has this id. The pointer refers into the visuals map, which BuildVisuals
// clears, so it must not be kept across a rebuild.
SkinRoleVisual* SkinPackage::FindVisual(std::string_view visualId) {
  const auto it = visuals.find(visualId);
  return it == visuals.end() ? nullptr : &it->second;
}

const SkinRoleVisual* SkinPackage::FindVisual(std::string_view visualId) const {
  const auto it = visuals.find(visualId);
  return it == visuals.end() ? nullptr : &it->second;
}

// The list is built on the first request for a role and then served from the cache, an empty list
// included. Code that adds or removes visuals or changes paintOrder must clear visualsOfRoleCache,
// as BuildVisuals does; the returned reference and its pointers end there too.
const std::vector<SkinRoleVisual*>& SkinPackage::VisualsOfRole(std::string_view role) {
  if (const auto it = visualsOfRoleCache.find(role); it != visualsOfRoleCache.end()) {
    return it->second;
  }
  std::vector<SkinRoleVisual*> list;
  for (auto& [id, v] : visuals) {
    if (VisualInRole(id, role)) list.push_back(&v);
  }
  // Visuals with equal paintOrder keep the order in which the map gave them.
  std::stable_sort(list.begin(), list.end(), [](const SkinRoleVisual* a, const SkinRoleVisual* b) {
    return a->paintOrder < b->paintOrder;
  });
  return visualsOfRoleCache.emplace(std::string(role), std::move(list)).first->second;
}

// Visits in the map's own order, not in paint order.
void SkinPackage::ForEachVisual(const std::function<void(SkinRoleVisual&)>& callback) {
  for (auto& [id, v] : visuals) callback(v);
}

void SkinPackage::ForEachVisual(const std::function<void(const SkinRoleVisual&)>& callback) const {
  for (const auto& [id, v] : visuals) callback(v);
}

// The window visual's own resizable value decides when it is 1 or 2. With another value, or no
// window visual, the contents decide: one separator, split edge or growing flex item in the role
// is enough.
bool SkinPackage::IsWindowResizable(std::string_view role) const {
  std::string windowId(role);
  windowId.append(kWindowSuffix);
  if (const SkinRoleVisual* window = FindVisual(windowId)) {
    if (window->resizable == kFixedSize) return false;
    if (window->resizable == kResizable) return true;
  }
  for (const auto& [id, v] : visuals) {
    // Windows are passed over here, so the flex or split values of the window itself do not make
    // it resizable.
    if (v.kind == SkinVisualKind::Window || !VisualInRole(id, role)) continue;
    if (v.kind == SkinVisualKind::Separator || v.splitWest || v.splitEast || v.splitNorth ||
        v.splitSouth || v.flexX == kFlexGrow || v.flexY == kFlexGrow) {
      return true;
    }
  }
  return false;
}

// False both for a missing variable and for a value that is no colour.
bool SkinPackage::RootColor(std::string_view name, uint32_t* color) const {
  const auto it = sheet.variables.find(VariableName(name));
  if (it == sheet.variables.end()) return false;
  return ParseCssColor(it->second, color);
}

// A missing variable and an empty one look the same to the caller.
std::string SkinPackage::RootString(std::string_view name) const {
  const auto it = sheet.variables.find(VariableName(name));
  return it == sheet.variables.end() ? std::string() : it->second;
}
