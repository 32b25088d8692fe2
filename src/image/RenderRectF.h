#pragma once
// Float rectangle of the render scene in logical window pixels, half-open like every rectangle of
// the skin engine.

#include <cstdint>

struct RenderRectF {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  // Empty when left >= right or top >= bottom (a NaN side also counts as empty).
  bool IsEmpty() const { return !(left < right) || !(top < bottom); }
};

// Four floats 0..1 in red, green, blue, alpha order; premultiplied unless a field says otherwise.
struct RenderColorF {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
};

// A skin colour 0x00BBGGRR with its 8-bit alpha as a premultiplied float colour.
RenderColorF MakePremultipliedColor(uint32_t colorref, uint8_t alpha);
