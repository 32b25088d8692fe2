#pragma once
// The style resolver: writes the declarations of one stylesheet rule into the one visual of its
// role. Rules of every state write into the same visual, later declarations replacing earlier
// ones; the state changes the effect of only a few properties (some act in normal rules only,
// "width" and "height" record the image size only there, "background-image" picks its slot by
// the state). Unknown properties and unreadable values change nothing. Runs while a skin loads.

#include "skin/SkinRoleVisual.h"
#include "skin/SkinStylesheet.h"

class SkinPackage;

void ApplyStyleRule(SkinPackage& package, SkinRoleVisual& visual,
                    const StyleDeclarationList& declarations, VisualState state);
