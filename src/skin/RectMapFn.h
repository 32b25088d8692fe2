#pragma once
// A window's map from a visual to its rectangle in client pixels, through the window's layout
// (the layout primitives, the main split, then separators and equal-share groups). The windows
// cache its results per visual until the next relayout.

#include <functional>

#include "image/RenderRect.h"

struct SkinRoleVisual;

using RectMapFn = std::function<RenderRect(const SkinRoleVisual&)>;
