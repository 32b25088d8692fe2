// The texture cache of the device state: upload on first use, refresh on every use, pixel release
// of images that live on the GPU only, and the purge by age.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/RuntimeLog.h"
#include "render/gpu/GlDeviceState.h"

namespace {

// Limits the upload log lines to the first 128 successful BC7 uploads; failures are logged
// separately, once per image id.
constexpr uint32_t kBc7LoggedUploads = 128;

// Shared by every device state in the process, so the log limit is not per device.
std::atomic<uint32_t> g_bc7Uploads{0};

// GL holds errors until they are read, one per call, so the loop runs until none is left. Without
// it, Upload would blame an earlier call's error on its own texture.
void ClearGlErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

// Gives the CPU pixels of an image that lives on the GPU from now on back to the memory pool.
void ReleasePixels(const SceneImageRef& image) {
  PixelImage* source = image.releaseSource.get();
  // Only images that ask for it lose their pixels. The null test on pixels makes a second call for
  // the same image do nothing.
  if (!source || !source->dropPixelsAfterUpload || !source->pixels) return;
  source->storage.Release();
  source->pixels = nullptr;
  source->pixelsOnGpuOnly = true;
}

}  // namespace

// Makes a new texture and hands it to the entry only when GL reports no error; on failure the
// entry is untouched and the local texture is dropped.
bool GlDeviceState::Upload(const SceneImageRef& image, CachedTexture* entry) {
  const auto format = static_cast<PixelImageFormat>(image.format);
  int64_t rowBytes = 0;
  int64_t rows = 0;
  image.DataShape(&rowBytes, &rows);
  // Rows are repacked when the stride is not what GL can describe.
  const uint8_t* data = image.pixels;
  // GL counts row length in pixels, so a BGRA stride must divide by 4. For a 100 pixel wide image,
  // stride 416 passes as row length 104, while stride 402 is repacked to 400 byte rows. The other
  // formats are repacked unless their rows are tight.
  const bool packed =
      format == PixelImageFormat::Bgra ? image.stride % 4 == 0 : image.stride == rowBytes;
  if (!packed) {
    staging_.resize(static_cast<size_t>(rowBytes * rows));
    for (int64_t y = 0; y < rows; ++y) {
      std::memcpy(staging_.data() + y * rowBytes, image.pixels + y * image.stride,
                  static_cast<size_t>(rowBytes));
    }
    data = staging_.data();
  }
  const int64_t pitch = packed ? image.stride : rowBytes;

  ClearGlErrors();
  zgl::Texture texture = zgl::MakeTexture(GL_TEXTURE_2D);
  if (!texture) return false;
  // The default alignment of 4 would round a 5 byte coverage row up to 8 bytes and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  switch (format) {
    case PixelImageFormat::Coverage8:
      glTextureStorage2D(texture.get(), 1, GL_R8, image.width, image.height);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch));
      glTextureSubImage2D(texture.get(), 0, 0, 0, image.width, image.height, GL_RED,
                          GL_UNSIGNED_BYTE, data);
      break;
    case PixelImageFormat::Bc7:
      glTextureStorage2D(texture.get(), 1, GL_COMPRESSED_RGBA_BPTC_UNORM, image.width,
                         image.height);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glCompressedTextureSubImage2D(texture.get(), 0, 0, 0, image.width, image.height,
                                    GL_COMPRESSED_RGBA_BPTC_UNORM,
                                    static_cast<GLsizei>(rowBytes * rows), data);
      break;
    default:
      glTextureStorage2D(texture.get(), 1, GL_RGBA8, image.width, image.height);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
      glTextureSubImage2D(texture.get(), 0, 0, 0, image.width, image.height, GL_BGRA,
                          GL_UNSIGNED_BYTE, data);
      break;
  }
  // Row length is context state; left set, it would distort later uploads that expect tight rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    // The insert succeeds only for the first failure of an id, so an image retried on every draw
    // logs once. A later successful upload erases the id and arms the message again.
    if (format == PixelImageFormat::Bc7 && failedBc7.insert(image.id).second) {
      RuntimeLog::Instance().Printf(
          "DX11.BC7 texture create failed id=%llu size=%dx%d pitch=%d hr=0x%08lX",
          static_cast<unsigned long long>(image.id), image.width, image.height, image.stride,
          static_cast<unsigned long>(error));
    }
    return false;
  }
  entry->texture = std::move(texture);
  return true;
}

// Returns the cached texture when id, stamp, size and format all match, otherwise uploads and
// replaces the entry. Zero means there is nothing to draw.
GLuint GlDeviceState::GetTexture(const SceneImageRef& image) {
  if (image.id == 0 || image.width < 1 || image.height < 1 || image.width > kMaxTextureSide ||
      image.height > kMaxTextureSide) {
    return 0;
  }
  auto it = textures.find(image.id);
  if (it != textures.end() && it->second.stamp == image.stamp && it->second.width == image.width &&
      it->second.height == image.height && it->second.format == image.format) {
    CachedTexture& entry = it->second;
    entry.lastUsed = frameCounter;
    // These settings are only ever added on a hit: a reference that leaves them empty does not
    // clear what an earlier one set.
    if (image.keepWhileAlive) entry.keepWhileAlive = true;
    if (image.keepFrames != 0) entry.keepAlive = image.keepFrames;
    if (image.owner) entry.owner = image.owner;
    if (image.gpuOnlyImage) entry.gpuOnlyImage = image.gpuOnlyImage;
    ReleasePixels(image);
    return entry.texture.get();
  }
  // Checked after the lookup because a hit needs no pixels; an image that released them is still
  // served from the cache.
  if (!image.pixels || image.pixelWidth < 1 || image.pixelHeight < 1 || image.stride < 1) return 0;
  if (!image.DataInStorage()) return 0;

  CachedTexture entry;
  // A failed upload leaves an older entry for this id in the map, but its mismatch keeps it from
  // being returned.
  if (!Upload(image, &entry)) return 0;
  entry.stamp = image.stamp;
  entry.lastUsed = frameCounter;
  entry.width = image.width;
  entry.height = image.height;
  entry.format = image.format;
  entry.owner = image.owner;
  entry.gpuOnlyImage = image.gpuOnlyImage;
  entry.keepWhileAlive = image.keepWhileAlive;
  entry.keepAlive = image.keepFrames != 0 ? image.keepFrames : kDefaultKeepFrames;
  if (static_cast<PixelImageFormat>(image.format) == PixelImageFormat::Bc7) {
    failedBc7.erase(image.id);
    if (g_bc7Uploads.fetch_add(1) < kBc7LoggedUploads) {
      RuntimeLog::Instance().Printf("DX11.BC7 upload ok id=%llu size=%dx%d pitch=%d",
                                    static_cast<unsigned long long>(image.id), image.width,
                                    image.height, image.stride);
    }
  }
  // Read before the move, which empties the local entry.
  const GLuint name = entry.texture.get();
  textures[image.id] = std::move(entry);
  // Released only now, since the upload has copied the data out of client memory.
  ReleasePixels(image);
  return name;
}

// Counts textures of a shown list as used in that list's frame. The maximum keeps an older list
// from moving lastUsed backwards.
void GlDeviceState::TouchShown(const ShownTextures& shown) {
  for (const auto& [id, stamp] : shown.images) {
    const auto it = textures.find(id);
    if (it != textures.end() && it->second.stamp == stamp)
      it->second.lastUsed = std::max(it->second.lastUsed, shown.frame);
  }
}

// Forced, it drops every texture and skin shader; otherwise only what is too old or has lost its
// source.
void GlDeviceState::PurgeTextures(bool force) {
  if (!force) {
    for (const ShownTextures* shown : shownLists) TouchShown(*shown);
  }
  for (auto it = textures.begin(); it != textures.end();) {
    CachedTexture& entry = it->second;
    const bool pinned = entry.keepWhileAlive && !entry.owner.expired();
    // With lastUsed 100 and keepAlive 60, the entry survives frame 160 and goes in frame 161.
    const bool expired = entry.lastUsed + entry.keepAlive < frameCounter;
    if (!force && (pinned || !expired)) {
      ++it;
      continue;
    }
    // The weak reference is empty when the image has already died. The id test skips an image that
    // now goes by another id.
    if (auto image = entry.gpuOnlyImage.lock()) {
      // Neither pixels nor a texture remain: the image stops being drawable.
      if (image->id == it->first && image->pixelsOnGpuOnly) image->pixelsOnGpuOnly = false;
    }
    it = textures.erase(it);
  }
  // Skin programs also go as soon as their source text dies, whatever their age.
  for (auto it = skinShaders.begin(); it != skinShaders.end();) {
    const SkinShaderEntry& entry = it->second;
    if (force || entry.source.expired() || entry.lastUsed + kSkinShaderKeepFrames < frameCounter) {
      it = skinShaders.erase(it);
    } else {
      ++it;
    }
  }
}
