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
