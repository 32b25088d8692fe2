#pragma once
// Applying a font scheme's overrides to a loaded skin. The parts that touch the skin package's
// visuals (ApplyToVisual, ApplyToPackage) live with the skin engine; this holds the font-file
// registration they share: each file is added for this process once per package and removed
// again when the package is released.

#include <string>
#include <vector>

#include "foundation/FontScheme.h"

namespace SkinFontOverride {

// Registers the override's font file (resolved with ResolveFontFilePath) when it names an
// existing regular file not yet in addedFonts, and appends it there on success. A missing file or
// a failed registration is skipped silently. True when the file was added by this call.
bool AddOverrideFontFile(const FontOverride& font, std::vector<std::u16string>& addedFonts);

// Removes every font in addedFonts from the process and empties the list.
void RemoveAddedFonts(std::vector<std::u16string>& addedFonts);

}  // namespace SkinFontOverride
