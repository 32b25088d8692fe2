#pragma once
// What a scene item holds of an image: its id, size and pixels at the time of drawing, plus the
// shared pointers that keep the image alive until the scene is reset and let the backend give its
// CPU pixels back after upload.

#include <cstdint>
#include <memory>

#include "image/PixelImage.h"

struct SceneImageRef {
  // Frames a texture of an image whose pixels are dropped after upload stays cached unused.
  static constexpr uint32_t kDropPixelsKeepFrames = 1800;

  uint64_t id = 0;  // 0: the reference is empty
  uint64_t stamp = 0;
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* pixels = nullptr;  // null when the pixels live on the GPU only
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  int32_t stride = 0;
  std::shared_ptr<PixelImage> owner;
  std::shared_ptr<PixelImage> releaseSource;  // the backend frees these pixels after upload
  std::shared_ptr<PixelImage> gpuOnlyImage;   // marked GPU-only once its pixels are freed
  bool keepWhileAlive = false;
  uint32_t keepFrames = 0;  // 0: the backend's default
  uint8_t format = 0;       // PixelImageFormat of Coverage8 and Bc7 images, else 0

  // The reference to an image as it is now; empty for a null or undrawable image.
  static SceneImageRef From(const std::shared_ptr<PixelImage>& image);
  // Bytes of one packed row of the image's data and the row count (BC7: rows of 4x4 blocks).
  void DataShape(int64_t* rowBytes, int64_t* rows) const;
  // True when stride x rows bytes from pixels lie inside the owning image's storage, so a reader
  // of the data never reads past it.
  bool DataInStorage() const;
};
