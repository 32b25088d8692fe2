// WebP through libwebp: still pictures decode straight into the caller's rows (lossy ones without
// alpha scaled while decoding when asked, which costs memory for the smaller picture only);
// animations give their first frame as composed on the canvas.
#include <algorithm>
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

  bool Reduce(int32_t minLongestSide, int32_t* width, int32_t* height) override {
    // Lossless pictures, alpha planes and animations are decoded at full size inside libwebp
    // whatever the output size, so only lossy still pictures without alpha are reduced.
    if (features_.animated || features_.lossless || features_.hasAlpha) return false;
    const int32_t longest = std::max(features_.width, features_.height);
    if (minLongestSide < 1 || minLongestSide >= longest) return false;
    // The reduced size of the cover decoder: trunc(side x L / longest + 0.5), at least 1.
    const auto scaled = [&](int32_t side) {
      return std::max<int32_t>(
          1, static_cast<int32_t>(static_cast<double>(side) * minLongestSide / longest + 0.5));
    };
    scaledWidth_ = scaled(features_.width);
    scaledHeight_ = scaled(features_.height);
    *width = scaledWidth_;
    *height = scaledHeight_;
    return true;
  }

  ImageStatus Decode(uint8_t* dst, int64_t stride) override {
    if (scaledWidth_ > 0) {
      const size_t size = static_cast<size_t>(stride * (scaledHeight_ - 1) + scaledWidth_ * 4);
      return zwebp::DecodeStillBgraScaled(bytes_, size_, scaledWidth_, scaledHeight_, dst, size,
                                          static_cast<int32_t>(stride))
                 ? ImageStatus::Ok
                 : ImageStatus::BadPixels;
    }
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
  int32_t scaledWidth_ = 0;  // above 0 once Reduce chose a smaller size
  int32_t scaledHeight_ = 0;
};

}  // namespace

std::unique_ptr<FrameDecoder> MakeWebpDecoder(const uint8_t* bytes, size_t size) {
  return std::make_unique<WebpFrameDecoder>(bytes, size);
}

}  // namespace zimage
