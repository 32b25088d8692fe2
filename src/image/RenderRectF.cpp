/*
 * Turns a packed colour into premultiplied floats.
 */
#include "image/RenderRectF.h"

namespace {
constexpr float kByteMax = 255.0f;
}  // namespace

RenderColorF MakePremultipliedColor(uint32_t colorref, uint8_t alpha) {
  const float a = static_cast<float>(alpha) / kByteMax;
  const auto channel = [&](int shift) {
    // Byte 255 at alpha 128 gives 1.0 * 0.502, about 0.502.
    return static_cast<float>((colorref >> shift) & 0xFFu) / kByteMax * a;
  };
  return RenderColorF{channel(0), channel(8), channel(16), a};
}
