#pragma once
// Reads a WebP held in memory: its features from the header, a still picture straight into a
// caller's buffer, and the first frame of an animation composed on its canvas. Pixels come out as
// straight (not premultiplied) B, G, R, A bytes.

#include <cstddef>
#include <cstdint>
#include <memory>

struct WebPAnimDecoder;

namespace zwebp {

struct Features {
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
  bool animated = false;
  bool lossless = false;  // lossless pictures are decoded whole, whatever size is asked
};

// Reads the header's features; false when the bytes are no WebP.
bool ReadFeatures(const uint8_t* data, size_t size, Features* features);

// Decodes a still picture into dst (stride bytes per row, height rows); false on damage.
bool DecodeStillBgra(const uint8_t* data, size_t size, uint8_t* dst, size_t dstSize,
                     int32_t stride);

// Decodes a still picture scaled while decoding to width x height into dst; false on damage.
bool DecodeStillBgraScaled(const uint8_t* data, size_t size, int32_t width, int32_t height,
                           uint8_t* dst, size_t dstSize, int32_t stride);

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const noexcept;
};

// The first frame of an animation, composed on the canvas (canvas width x 4 bytes per row). The
// pointer belongs to the decoder and lives as long as it does. Null on damage.
class FirstFrame {
 public:
  bool Decode(const uint8_t* data, size_t size);
  const uint8_t* Pixels() const { return pixels_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder_;
  const uint8_t* pixels_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace zwebp
