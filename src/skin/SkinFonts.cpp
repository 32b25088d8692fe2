/*
 * Builds FontSpec values for skin text, replacing an empty face or a size below 1 with fixed
 * fallbacks.
 */
#include "skin/SkinFonts.h"

#include "skin/SkinRoleVisual.h"

namespace {
constexpr int32_t kFallbackHeight = 12;
constexpr int32_t kVisualFallbackSize = 14;
constexpr int32_t kNormalWeight = 400;
}  // namespace

ztext::FontSpec CreateSkinFont(int32_t pixelHeight, const std::u16string& face, int32_t weight) {
  return ztext::FontSpec{face.empty() ? std::u16string(kDefaultSkinFace) : face,
                         pixelHeight < 1 ? kFallbackHeight : pixelHeight, weight, false};
}

ztext::FontSpec CreateVisualFont(const SkinRoleVisual* visual) {
  if (!visual) return CreateSkinFont(kVisualFallbackSize, kDefaultSkinFace, kNormalWeight);
  // The size is checked here first, because CreateSkinFont would turn a size below 1 into 12, not
  // 14.
  return CreateSkinFont(visual->fontSize < 1 ? kVisualFallbackSize : visual->fontSize,
                        visual->fontFamily, kNormalWeight);
}
