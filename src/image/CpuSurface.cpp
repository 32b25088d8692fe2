/*
 * Builds pixel descriptors for pooled DIBs and images, and maps logical points to device pixels.
 * The descriptors borrow the pixel memory, which must outlive them.
 */
#include "image/CpuSurface.h"

#include <cmath>
#include <limits>

#include "foundation/MemPool.h"
#include "image/PixelImage.h"

CpuSurface CpuSurface::Of(const PooledDib* dib) {
  CpuSurface s;
  if (!dib) return s;
  s.pixels = dib->pixels;
  s.width = dib->width;
  s.height = dib->height;
  s.stride = dib->width * 4;
  s.bitsPerPixel = 32;
  return s;
}

bool CpuSurface::LogicalToDevice(int64_t x, int64_t y, int32_t* dx, int32_t* dy) const {
  const double fx = mapped ? std::round(static_cast<double>(x) * scaleX + offsetX) : x;
  const double fy = mapped ? std::round(static_cast<double>(y) * scaleY + offsetY) : y;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // The range is tested before the casts, which are undefined for doubles outside it. The negated
  // form also refuses NaN, and on failure dx and dy are not written.
  if (!(fx >= kMin && fx <= kMax && fy >= kMin && fy <= kMax)) return false;
  *dx = static_cast<int32_t>(fx);
  *dy = static_cast<int32_t>(fy);
  return true;
}

ImagePixels ImagePixels::Of(const PixelImage& image) {
  return {image.pixels, image.width, image.height, image.stride};
}
