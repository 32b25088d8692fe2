#pragma once
// Fonts of skin text as FontSpec values for the text engine.

#include <cstdint>
#include <string>

#include "platform/text/FontSpec.h"

struct SkinRoleVisual;

// The face every skin text falls back to when a visual names none.
inline constexpr char16_t kDefaultSkinFace[] = u"Segoe UI";

// A character height in pixels (below 1 becomes 12), a face (empty becomes "Segoe UI"), a
// weight; never italic.
ztext::FontSpec CreateSkinFont(int32_t pixelHeight, const std::u16string& face, int32_t weight);
// The visual's font at weight 400: its fontSize (14 when below 1) and fontFamily; 14 px
// "Segoe UI" without a visual.
ztext::FontSpec CreateVisualFont(const SkinRoleVisual* visual);
