/*
 * Gives images their pixel memory and identity: Allocate fills storage, geometry and a fresh id
 * together, Reset undoes all of it, and IsDrawable tells whether the result can be shown.
 */
#include "image/PixelImage.h"

#include <atomic>
#include <limits>

#include "platform/sys/System.h"

namespace {

constexpr int64_t kBytesPerPixel = 4;

std::atomic<uint64_t> g_nextImageId{1};

}  // namespace

// Relaxed order is enough, as the atomic addition alone makes ids unique; it publishes no other
// data.
uint64_t NextPixelImageId() { return g_nextImageId.fetch_add(1, std::memory_order_relaxed); }

bool PixelImage::Allocate(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  // The stride is a signed 32-bit byte count; wider rows cannot be described.
  if (static_cast<int64_t>(w) * kBytesPerPixel > std::numeric_limits<int32_t>::max()) return false;
  // Cannot overflow: the row check leaves the product below 2^62.
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * kBytesPerPixel;
  // Comes before any field is set, so a failure leaves the image's description unchanged.
  if (!storage.Reserve(bytes)) return false;
  // The maker writes every pixel.
  zsys::PrefaultWritable(storage.data, bytes);
  pixels = storage.data;
  width = w;
  height = h;
  stride = static_cast<int32_t>(w * kBytesPerPixel);
  id = NextPixelImageId();
  format = PixelImageFormat::Bgra;
  pixelsOnGpuOnly = false;
  return true;
}

void PixelImage::Reset() {
  storage.Release();
  pixels = nullptr;
  width = height = stride = 0;
  id = 0;
  format = PixelImageFormat::Bgra;
  dropPixelsAfterUpload = keepTextureWhileAlive = pixelsOnGpuOnly = false;
}

bool PixelImage::IsDrawable() const {
  return id != 0 && width > 0 && height > 0 && (pixels != nullptr || pixelsOnGpuOnly);
}
