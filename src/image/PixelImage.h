#pragma once
// A shared image of the renderer: premultiplied BGRA pixels, a coverage mask of text, or BC7
// blocks, with a process-unique id that the backend's texture caches key on. Shared through
// std::shared_ptr; images are made on the UI thread and on pool threads.

#include <cstdint>
#include <memory>

#include "foundation/PoolBuf.h"

enum class PixelImageFormat : uint8_t {
  Bgra = 0,       // premultiplied BGRA, 4 bytes per pixel
  Coverage8 = 1,  // one byte of coverage per pixel (text masks)
  Bc7 = 2,        // BC7 blocks
};

// The next image id of the process: 1 first, never reused. Any thread.
uint64_t NextPixelImageId();

struct PixelImage {
  PoolBuf storage;            // pixel storage; category and tag set by the maker
  uint8_t* pixels = nullptr;  // first pixel row; null when the pixels were given up
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row
  uint64_t id = 0;     // 0 for no image
  PixelImageFormat format = PixelImageFormat::Bgra;
  bool dropPixelsAfterUpload = false;  // the backend may free the CPU pixels once uploaded
  bool keepTextureWhileAlive = false;  // the backend keeps the texture while the image lives
  bool pixelsOnGpuOnly = false;        // the pixels exist only as the backend's texture

  PixelImage() = default;
  PixelImage(MemCategory category, const char* tag) : storage(category, tag) {}
  ~PixelImage() { Reset(); }
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;

  // Sizes the storage for width x height BGRA pixels (contents not cleared) and takes a new id.
  // False when a side is below 1, the row or image size does not fit, or the pool cannot grow the
  // storage; the image is then unchanged.
  bool Allocate(int32_t w, int32_t h);
  // Gives the storage back to the pool and zeroes every field but category and tag.
  void Reset();
  bool IsDrawable() const;
};

using PixelImagePtr = std::shared_ptr<PixelImage>;
