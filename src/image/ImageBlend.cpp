/*
 * Draws premultiplied BGRA pixels into 32-bit buffers. BlendImageIntoDc converts a logical
 * rectangle and clip box to device pixels and passes them to BlendImageIntoBuffer, which cuts the
 * rectangle, picks the nearest source pixel for each destination pixel and hands the pair to
 * BlendPixelOver. CopyImageScaled stands apart: it uses the same kind of sampling but overwrites
 * the destination.
 */
#include "image/ImageBlend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool ValidSource(const ImagePixels& src) {
  return src.pixels && src.width > 0 && src.height > 0 && src.stride > 0 &&
         static_cast<int64_t>(src.stride) >= static_cast<int64_t>(src.width) * 4;
}

const uint8_t* SourcePixel(const ImagePixels& src, int64_t col, int64_t row) {
  return src.pixels + row * src.stride + col * 4;
}

}  // namespace

bool CopyImageScaled(const ImagePixels& src, int32_t x, int32_t y, int32_t w, int32_t h,
                     uint8_t* dst, int32_t dstStride, int32_t dstW, int32_t dstH) {
  if (!ValidSource(src) || !dst || w <= 0 || h <= 0 || x < 0 || y < 0 || dstW <= 0 || dstH <= 0 ||
      dstStride <= 0) {
    return false;
  }
  if (static_cast<int64_t>(x) + w > src.width || static_cast<int64_t>(y) + h > src.height ||
      static_cast<int64_t>(dstStride) < static_cast<int64_t>(dstW) * 4) {
    return false;
  }
  // Products of a side and an index reach 2^62 for the largest sides: 64 bits throughout.
  for (int64_t i = 0; i < dstH; ++i) {
    // The division rounds down, so 2 source rows over 4 destination rows give 0, 0, 1, 1. As i
    // stays below dstH, the row never leaves the source rectangle.
    const int64_t row = y + static_cast<int64_t>(h) * i / dstH;
    uint8_t* out = dst + i * dstStride;
    for (int64_t j = 0; j < dstW; ++j, out += 4) {
      const int64_t col = x + static_cast<int64_t>(w) * j / dstW;
      std::memcpy(out, SourcePixel(src, col, row), 4);
    }
  }
  return true;
}

void BlendPixelOver(const uint8_t* s, uint8_t* d) {
  const uint32_t a = s[3];
  if (a == 0) return;
  // A shortcut with the same result as the formula below, where keep would be 0.
  if (a == 255) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 255;
    return;
  }
  const uint32_t keep = 255 - a;
  for (int c = 0; c < 4; ++c) {
    // Adding 127 rounds the division to nearest. With source 100 at alpha 128 over 200, the old
    // pixel keeps (200 * 127 + 127) / 255 = 100 and the sum is 200. Alpha takes the same path as
    // the colours.
    const uint32_t v = s[c] + (d[c] * keep + 127) / 255;
    d[c] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
  }
}

bool BlendImageIntoBuffer(const ImagePixels& src, int32_t usedW, int32_t usedH, uint8_t* dst,
                          int32_t dstStride, int32_t dstW, int32_t dstH, int32_t x, int32_t y,
                          int32_t w, int32_t h, const PixelClip& clip) {
  // Rows of the destination must hold its width, or a wide rectangle would write past the buffer.
  if (!ValidSource(src) || !dst || dstW <= 0 || dstH <= 0 ||
      static_cast<int64_t>(dstStride) < static_cast<int64_t>(dstW) * 4) {
    return false;
  }
  if (usedW <= 0 || usedH <= 0 || w <= 0 || h <= 0 || usedW > src.width || usedH > src.height) {
    return false;
  }
  // The far edges are summed in 64 bits, since x + w may exceed 32.
  int64_t left = std::max<int64_t>(x, 0);
  int64_t top = std::max<int64_t>(y, 0);
  int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + w, dstW);
  int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + h, dstH);
  if (!clip.Empty()) {
    left = std::max<int64_t>(left, clip.left);
    top = std::max<int64_t>(top, clip.top);
    right = std::min<int64_t>(right, clip.right);
    bottom = std::min<int64_t>(bottom, clip.bottom);
  }
  if (left >= right || top >= bottom) return true;

  const bool whole = left == x && top == y && right == static_cast<int64_t>(x) + w &&
                     bottom == static_cast<int64_t>(y) + h;
  // Uncut and unscaled, source and destination advance in step, which saves two divisions per
  // pixel.
  if (whole && usedW == w && usedH == h) {
    for (int64_t j = 0; j < h; ++j) {
      const uint8_t* s = SourcePixel(src, 0, j);
      uint8_t* d = dst + (y + j) * dstStride + static_cast<int64_t>(x) * 4;
      for (int32_t k = 0; k < w; ++k, s += 4, d += 4) BlendPixelOver(s, d);
    }
    return true;
  }
  for (int64_t r = top; r < bottom; ++r) {
    // Positions count from the uncut rectangle, so cutting does not shift the picture. With x =
    // -20, w = 100 and usedW = 50, the first visible column 0 reads source column 10.
    const int64_t row = (r - y) * usedH / h;
    uint8_t* d = dst + r * dstStride + left * 4;
    for (int64_t c = left; c < right; ++c, d += 4) {
      BlendPixelOver(SourcePixel(src, (c - x) * usedW / w, row), d);
    }
  }
  return true;
}

bool BlendImageIntoDc(const CpuSurface& dc, int32_t x, int32_t y, int32_t w, int32_t h,
                      const ImagePixels& src, int32_t usedW, int32_t usedH) {
  if (!src.pixels || src.width <= 0 || src.height <= 0 || src.stride <= 0 || w <= 0 || h <= 0 ||
      usedW <= 0 || usedH <= 0) {
    return false;
  }
  // Widened before taking the absolute value, which INT32_MIN does not have in 32 bits; its 2^31
  // rows are then refused below.
  const int64_t rows = std::llabs(static_cast<int64_t>(dc.height));
  if (!dc.pixels || dc.bitsPerPixel != 32 || dc.width <= 0 || rows == 0 ||
      static_cast<int64_t>(dc.stride) < static_cast<int64_t>(dc.width) * 4 || rows > INT32_MAX) {
    return false;
  }
  int32_t dx = x;
  int32_t dy = y;
  int32_t dw = w;
  int32_t dh = h;
  int32_t x0, y0, x1, y1;
  // Both corners are mapped rather than the size, so neighbouring rectangles share their rounded
  // edge. At scale 1.5, x = 1 and x = 2 with w = 1 become 2 to 3 and 3 to 5, without gap or
  // overlap.
  if (dc.LogicalToDevice(x, y, &x0, &y0) &&
      dc.LogicalToDevice(static_cast<int64_t>(x) + w, static_cast<int64_t>(y) + h, &x1, &y1)) {
    const int64_t mw = static_cast<int64_t>(x1) - x0;
    const int64_t mh = static_cast<int64_t>(y1) - y0;
    // A mapping that mirrors the rectangle or shrinks it to nothing ends here with false.
    if (mw < 1 || mh < 1 || mw > INT32_MAX || mh > INT32_MAX) return false;
    dx = x0;
    dy = y0;
    dw = static_cast<int32_t>(mw);
    dh = static_cast<int32_t>(mh);
  }
  PixelClip clip;
  if (dc.clipped) {
    int32_t l, t, r, b;
    if (dc.LogicalToDevice(dc.clipLeft, dc.clipTop, &l, &t) &&
        dc.LogicalToDevice(dc.clipRight, dc.clipBottom, &r, &b)) {
      clip = {l, t, r, b};
    } else {
      clip = {dc.clipLeft, dc.clipTop, dc.clipRight, dc.clipBottom};
    }
  }
  return BlendImageIntoBuffer(src, usedW, usedH, dc.pixels, dc.stride, dc.width,
                              static_cast<int32_t>(rows), dx, dy, dw, dh, clip);
}
