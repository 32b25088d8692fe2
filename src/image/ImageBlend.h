#pragma once
// CPU drawing of premultiplied BGRA images into 32-bit pixel surfaces: a nearest-neighbour scaled
// copy, the single-pixel premultiplied "over", and scaled "over" of a whole image into a buffer or
// into a CpuSurface with its mapping and clip box. Integer arithmetic, no state.

#include <cstdint>

#include "image/CpuSurface.h"

// A clip rectangle in device pixels, half-open; empty (left >= right or top >= bottom) for none.
struct PixelClip {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool Empty() const { return left >= right || top >= bottom; }
};

// Copies the source rectangle (x, y, w, h), scaled nearest-neighbour, over all dstW x dstH
// destination pixels (no blending). False, touching nothing, for invalid arguments.
bool CopyImageScaled(const ImagePixels& src, int32_t x, int32_t y, int32_t w, int32_t h,
                     uint8_t* dst, int32_t dstStride, int32_t dstW, int32_t dstH);

// Premultiplied "over" of one B, G, R, A pixel onto another. Sums saturate at 255: colours above
// their alpha (lossy BC7, opacity copies) never wrap.
void BlendPixelOver(const uint8_t* src, uint8_t* dst);

// Blends the source's top-left usedW x usedH pixels, scaled to the rectangle (x, y, w, h), onto
// the buffer, cut to the buffer and to the clip. False for invalid arguments; an empty drawn area
// succeeds.
bool BlendImageIntoBuffer(const ImagePixels& src, int32_t usedW, int32_t usedH, uint8_t* dst,
                          int32_t dstStride, int32_t dstW, int32_t dstH, int32_t x, int32_t y,
                          int32_t w, int32_t h, const PixelClip& clip);

// Blends the source's top-left usedW x usedH pixels into the logical rectangle (x, y, w, h) of the
// surface, through its mapping and clip box. The surface must be 32 bits per pixel.
bool BlendImageIntoDc(const CpuSurface& dc, int32_t x, int32_t y, int32_t w, int32_t h,
                      const ImagePixels& src, int32_t usedW, int32_t usedH);
