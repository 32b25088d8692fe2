/*
 * Finds the settings' font scheme for a skin id, sorts the package's visuals into font role groups
 * and writes each group's override into the visuals that have one. Font and colour are separate
 * halves of an override, so one can be replaced while the other keeps the skin's value.
 */
#include "skin/SkinFontOverrideApply.h"

#include "foundation/SkinFontOverride.h"
#include "skin/SkinPackage.h"

namespace SkinFontOverride {

namespace {

// Visuals whose selected row text follows the override colour.
bool HasSelectedText(SkinVisualKind kind) {
  return kind == SkinVisualKind::List || kind == SkinVisualKind::IconGrid ||
         kind == SkinVisualKind::IconList;
}

}  // namespace

void ApplyToVisual(SkinRoleVisual& visual, const FontOverride& font, SkinPackage& package) {
  if (font.HasFont) {
    AddOverrideFontFile(font, package.fontFiles);
    if (!font.FontFamily.empty()) visual.fontFamily = font.FontFamily;
    // Cleared even when the override names no family; the visual then keeps its family name but no
    // longer its source.
    visual.fontSource.clear();
  }
  if (font.HasColor) {
    visual.color = font.Color;
    visual.colorAlpha = font.Alpha;
    visual.hasColor = true;
    if (HasSelectedText(visual.kind)) {
      visual.titleSelColor = font.Color;
      visual.titleSelAlpha = font.Alpha;
      visual.hasTitleSelColor = true;
    }
  }
}

bool ApplyToPackage(SkinPackage& package, const AppSettings& settings, std::u16string_view skinId) {
  const SkinFontScheme* scheme = FindFontSchemeForSkin(settings.skinFontSchemes, skinId);
  if (!scheme) return false;
  bool changed = false;
  package.ForEachVisual([&](SkinRoleVisual& visual) {
    FontRoleGroup group = FontRoleGroup::Other;
    if (!ClassifyFontRoleGroup(visual.id, SkinVisualKindName(visual.kind), visual.textDisplay,
                               group)) {
      return;
    }
    const FontOverride& font = scheme->Override(group);
    // An override with neither half leaves the visual alone and does not count as a change.
    if (!font.HasFont && !font.HasColor) return;
    ApplyToVisual(visual, font, package);
    changed = true;
  });
  return changed;
}

}  // namespace SkinFontOverride
