#pragma once
// A pixel surface that CPU drawing writes into, standing where a device context with a DIB section
// selected into it would: the pixels with their stride, size and bits per pixel, an optional
// logical-to-device mapping (device = logical x scale + offset) and an optional clip box in
// logical units. Rows are addressed in memory order, row 0 first. Belongs to the calling thread.

#include <cstdint>

struct PooledDib;
struct PixelImage;

struct CpuSurface {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;  // bytes per row
  int32_t width = 0;
  int32_t height = 0;  // a negative height counts by its absolute value
  int32_t bitsPerPixel = 32;

  bool mapped = false;
  double scaleX = 1;
  double scaleY = 1;
  double offsetX = 0;
  double offsetY = 0;

  bool clipped = false;
  int32_t clipLeft = 0;
  int32_t clipTop = 0;
  int32_t clipRight = 0;
  int32_t clipBottom = 0;

  // The surface of a pooled DIB (32 bits, top-down, stride width x 4); empty for null.
  static CpuSurface Of(const PooledDib* dib);
  // Maps a logical point to device pixels, rounding to nearest. False when the result does not
  // fit 32 bits; without a mapping the point stays as it is.
  bool LogicalToDevice(int64_t x, int64_t y, int32_t* dx, int32_t* dy) const;
};

// Premultiplied BGRA pixels read by the CPU drawing helpers: an image's or a surface's.
struct ImagePixels {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;

  static ImagePixels Of(const PixelImage& image);
};
