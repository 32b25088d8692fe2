#pragma once
// An integer rectangle in client pixels (the windows' rectangles of visuals), half-open.

#include <cstdint>

#include "image/RenderRectF.h"

struct RenderRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const RenderRect&) const = default;
  RenderRectF ToFloat() const {
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
            static_cast<float>(bottom)};
  }
};
