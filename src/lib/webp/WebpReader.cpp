/*
 * Wraps libwebp for pictures already in memory. A header probe fills a Features, two decoders
 * write still pictures straight into the caller's buffer, and FirstFrame keeps its animation
 * decoder alive because the canvas pixels it hands out live inside it. Failure comes back as
 * false, and libwebp itself checks dstSize against the rows it has to write.
 */
#include "lib/webp/WebpReader.h"

#include <webp/decode.h>
#include <webp/demux.h>

namespace zwebp {
namespace {

// WebPBitstreamFeatures::format of a lossless picture.
constexpr int kLosslessFormat = 2;

}  // namespace

bool ReadFeatures(const uint8_t* data, size_t size, Features* features) {
  *features = Features();
  // The caller's struct was reset first, so after a failed probe it holds zeros and not the values
  // of an earlier picture.
  WebPBitstreamFeatures f;
  if (!data || WebPGetFeatures(data, size, &f) != VP8_STATUS_OK) return false;
  features->width = f.width;
  features->height = f.height;
  features->hasAlpha = f.has_alpha != 0;
  features->animated = f.has_animation != 0;
  features->lossless = f.format == kLosslessFormat;
  return true;
}

bool DecodeStillBgra(const uint8_t* data, size_t size, uint8_t* dst, size_t dstSize,
                     int32_t stride) {
  return WebPDecodeBGRAInto(data, size, dst, dstSize, stride) != nullptr;
}

bool DecodeStillBgraScaled(const uint8_t* data, size_t size, int32_t width, int32_t height,
                           uint8_t* dst, size_t dstSize, int32_t stride) {
  WebPDecoderConfig config;
  if (!data || !dst || !WebPInitDecoderConfig(&config)) return false;
  config.options.use_scaling = 1;
  config.options.scaled_width = width;
  config.options.scaled_height = height;
  config.output.colorspace = MODE_BGRA;
  // Makes libwebp write into dst instead of allocating an output buffer of its own.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = dst;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = dstSize;
  const bool ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours: the memory is external
  return ok;
}

void AnimDecoderDeleter::operator()(WebPAnimDecoder* decoder) const noexcept {
  WebPAnimDecoderDelete(decoder);
}

bool FirstFrame::Decode(const uint8_t* data, size_t size) {
  // The old pointer is dropped before reset() frees the canvas behind it, and set again only once
  // a frame has been composed, so a failed call leaves a null pointer and a 0 x 0 size.
  pixels_ = nullptr;
  width_ = height_ = 0;
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  WebPData webp{data, size};
  decoder_.reset(WebPAnimDecoderNew(&webp, &options));
  if (!decoder_) return false;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder_.get(), &info)) return false;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder_.get(), &frame, &timestamp) || !frame) return false;
  pixels_ = frame;
  width_ = static_cast<int32_t>(info.canvas_width);
  height_ = static_cast<int32_t>(info.canvas_height);
  return true;
}

}  // namespace zwebp
