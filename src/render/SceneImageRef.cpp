/*
 * Takes a snapshot of a pixel image for a scene item and describes how its bytes lie in memory.
 * From copies the size, pixel pointer and stride and shares ownership; DataInStorage checks that
 * snapshot against the owner's storage, using the row shape DataShape derives from the format.
 */
#include "render/SceneImageRef.h"

SceneImageRef SceneImageRef::From(const std::shared_ptr<PixelImage>& image) {
  SceneImageRef ref;
  if (!image) return ref;
  if (image->IsDrawable()) {
    ref.id = image->id;
    ref.stamp = image->id;
    ref.width = ref.pixelWidth = image->width;
    ref.height = ref.pixelHeight = image->height;
    ref.pixels = image->pixels;
    ref.stride = image->stride;
    ref.owner = image;
    if (image->format == PixelImageFormat::Coverage8 || image->format == PixelImageFormat::Bc7) {
      ref.format = static_cast<uint8_t>(image->format);
    }
  }
  if (image->dropPixelsAfterUpload) {
    if (image->pixels) ref.releaseSource = image;
    ref.gpuOnlyImage = image;
    ref.keepFrames = kDropPixelsKeepFrames;
  }
  if (image->keepTextureWhileAlive) ref.keepWhileAlive = true;
  return ref;
}

void SceneImageRef::DataShape(int64_t* rowBytes, int64_t* rows) const {
  constexpr int64_t kBc7BlockBytes = 16;
  // Rounds up to whole blocks: 5 pixels across make 2 blocks, so a BC7 row takes 32 bytes.
  const auto blocks = [](int32_t pixels) { return static_cast<int64_t>((pixels + 3) / 4); };
  switch (static_cast<PixelImageFormat>(format)) {
    case PixelImageFormat::Coverage8:
      *rowBytes = width;
      *rows = height;
      return;
    case PixelImageFormat::Bc7:
      *rowBytes = blocks(width) * kBc7BlockBytes;
      *rows = blocks(height);
      return;
    default:
      *rowBytes = static_cast<int64_t>(width) * 4;
      *rows = height;
      return;
  }
}

bool SceneImageRef::DataInStorage() const {
  int64_t rowBytes = 0;
  int64_t rows = 0;
  DataShape(&rowBytes, &rows);
  if (stride < rowBytes || !owner) return false;
  const PoolBuf& storage = owner->storage;
  if (!storage.data || pixels < storage.data) return false;
  // The pointer was compared first, so this difference cannot be negative and wrap in the cast.
  const uint64_t offset = static_cast<uint64_t>(pixels - storage.data);
  if (offset > storage.size) return false;
  // Compares with the room left after the offset: 4 rows of stride 16 need 64 bytes, so offset 40
  // in 100 bytes fails.
  return static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows) <= storage.size - offset;
}
