// WebP through libwebp: still pictures decode straight into the caller's rows; animations give
// their first frame as composed on the canvas.
#include <cstring>

#include "lib/webp/WebpReader.h"
#include "platform/image/linux/FrameDecoder.h"

namespace zimage {
namespace {

class WebpFrameDecoder final : public FrameDecoder {
 public:
  WebpFrameDecoder(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  ImageStatus ReadHeader(int32_t* width, int32_t* height) override {
    if (!zwebp::ReadFeatures(bytes_, size_, &features_)) return ImageStatus::BadHeader;
    *width = features_.width;
    *height = features_.height;
    return ImageStatus::Ok;
  }

  ImageStatus Decode(uint8_t* dst, int64_t stride) override {
    const int64_t rowBytes = static_cast<int64_t>(features_.width) * 4;
    if (features_.animated) {
      zwebp::FirstFrame frame;
      if (!frame.Decode(bytes_, size_) || frame.Width() != features_.width ||
          frame.Height() != features_.height) {
        return ImageStatus::BadPixels;
      }
      for (int32_t y = 0; y < features_.height; ++y) {
        std::memcpy(dst + y * stride, frame.Pixels() + y * rowBytes, static_cast<size_t>(rowBytes));
      }
    } else {
      const size_t size = static_cast<size_t>(stride * (features_.height - 1) + rowBytes);
      if (!zwebp::DecodeStillBgra(bytes_, size_, dst, size, static_cast<int32_t>(stride))) {
        return ImageStatus::BadPixels;
      }
      if (!features_.hasAlpha) return ImageStatus::Ok;
    }
    for (int32_t y = 0; y < features_.height; ++y) {
      PremultiplyBgra(dst + y * stride, static_cast<size_t>(features_.width));
    }
    return ImageStatus::Ok;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  zwebp::Features features_;
};

}  // namespace

std::unique_ptr<FrameDecoder> MakeWebpDecoder(const uint8_t* bytes, size_t size) {
  return std::make_unique<WebpFrameDecoder>(bytes, size);
}

}  // namespace zimage
