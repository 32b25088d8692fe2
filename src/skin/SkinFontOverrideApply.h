#pragma once
// Applying the settings' font scheme of a skin to its loaded visuals: the font family (and file)
// and the text colour of each text visual the scheme covers. Runs right after a skin loads and
// after the settings change; UI thread.

#include <string_view>

#include "foundation/FontScheme.h"
#include "foundation/Settings.h"

class SkinPackage;
struct SkinRoleVisual;

namespace SkinFontOverride {

// Puts one override on a visual; a font file it names is registered once per package and
// removed with the package's fonts.
void ApplyToVisual(SkinRoleVisual& visual, const FontOverride& font, SkinPackage& package);
// Applies the scheme that lists the skin id to every visual it covers. True when a visual changed.
bool ApplyToPackage(SkinPackage& package, const AppSettings& settings, std::u16string_view skinId);

}  // namespace SkinFontOverride
